#pragma once

#include "desktop/Skin.h"
#include "mail/MailMessage.h"
#include "session/MailSession.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace zarvo::windows {

class BarMover;
class ClickImage;
class ReaderListModel;

// The mail reader: lists the mailbox on the server, opens a message with its text and files,
// saves the files, deletes one or all messages on the server.
//
// Every row keeps the identity of its message (its UIDL id, or its number and header where the
// server has no UIDL) and the session finds the message's current number anew for each
// operation, so earlier deletions and a reconnect by the new-mail watch never make a row reach
// another message. One operation at a time: a click that comes while one runs is ignored.
class ReaderWindow : public QWidget {
    Q_OBJECT
public:
    explicit ReaderWindow(session::MailSession& session, QWidget* parent = nullptr);
    ~ReaderWindow() override;

    desktop::Skin skin;  // made active by its opener

    // The reader's operations, called from the handlers. reconnectAndList is false when the
    // window was closed while it waited for the server's LOGIN-DELAY.
    QCoro::Task<bool> reconnectAndList();
    QCoro::Task<> openMessage();
    QCoro::Task<> deleteMessage();
    void saveAttachments();
    void showOneDeleted();
    void showAllDeleted();

    // What the user's clicks, keys and menu items run
    void messageChosen();
    void deleteOneChosen();
    void deleteAllChosen();
    void yesChosen();
    void noChosen();
    void okChosen();
    void attachmentListClicked();
    void saveAttachmentsChosen();
    void openBanner();
    void hideStatusPanel();

    // The opening's second step: empties the list, the header labels, the files and the memo.
    void clearAll();

    // One operation of the reader at a time: runOperation starts one unless one runs (then
    // the request is ignored); the reader is free again when it ends, however it ends.
    // What escapes it goes to the error report.
    bool busy() const { return busy_; }
    void runOperation(std::function<QCoro::Task<>()> operation);

protected:
    void closeEvent(QCloseEvent* event) override;  // may ask about the listed mail first, then hides the status panel
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBanner();
    void buildList();
    void buildStatusPanel();
    void buildHeader();
    void buildBottom();
    void buildMenus();
    void connectSession();  // what the session shows here

    enum class Status { Fetching, Empty, Listed, Deleted, Asking };
    void setStatus(Status status);
    // A listing that broke off after `listed` of `count` rows: the panel says so.
    void showListingCut(int listed, int count);
    void clearMessageView();

    // What the session shows here: the countdown of the server's LOGIN-DELAY (the window shown
    // for it), an empty mailbox, and the rows as they arrive.
    void showLoginWait(int secondsLeft);
    void showEmpty();
    void startListing(int count);
    void addRow(const mail::HeaderRow& row, int listed, int count);

    // The current row when it is selected; -1 otherwise.
    int chosenRow() const;
    // What the rows know of their messages: enough for the session to find them again.
    QList<mail::HeaderRow> listedRows() const;
    // A row's message was gone: said once the session has listed the mailbox again, then the
    // listing's own failure, if any.
    static void reportGone(std::exception_ptr refreshFailure);

    QCoro::Task<> deleteAll();

    session::MailSession& session_;
    mail::MailMessage message_;  // the opened message
    bool busy_ = false;
    std::unique_ptr<BarMover> listingBar_;
    int listingCount_ = 0;   // rows the listing in progress announced
    int listingListed_ = 0;  // and those that came

    QGroupBox* bannerBox = nullptr;
    ClickImage* banner = nullptr;
    QWidget* listPanel = nullptr;
    QTreeView* messageList = nullptr;
    ReaderListModel* messageRows = nullptr;
    QWidget* statusPanel = nullptr;
    QLabel* statusText = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* yesButton = nullptr;
    QPushButton* noButton = nullptr;
    QWidget* headerPanel = nullptr;
    QLabel* fromLabel = nullptr;
    QLabel* subjectLabel = nullptr;
    QLabel* fromText = nullptr;
    QLabel* subjectText = nullptr;
    QPlainTextEdit* messageText = nullptr;
    QTreeWidget* attachmentList = nullptr;

    QMenu* messageMenu = nullptr;
    QAction* deleteOneItem = nullptr;
    QAction* deleteAllItem = nullptr;
    QMenu* attachmentMenu = nullptr;
    QAction* saveAttachmentsItem = nullptr;
};

}  // namespace zarvo::windows
