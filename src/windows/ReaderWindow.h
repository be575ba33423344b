#pragma once

#include "desktop/Skin.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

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

class ClickImage;
class MainWindow;
class ReaderListModel;

// The mail reader: lists the mailbox on the server, opens a message with its text and files,
// saves the files, deletes one or all messages on the server.
//
// Every row keeps the identity of its message (its UIDL id, or its number and header where the
// server has no UIDL) and each operation finds the message's current number anew, so earlier
// deletions and a reconnect by the new-mail watch never make a row reach another message.
// Operations hold the POP3 client's lock; a click that comes while one runs is ignored.
class ReaderWindow : public QWidget {
    Q_OBJECT
public:
    explicit ReaderWindow(QWidget* parent = nullptr);
    ~ReaderWindow() override;

    desktop::Skin skin;  // made active by its opener

    // The main window whose POP3 client, count label and tray the reader uses.
    void setMainWindow(MainWindow* main);

    // The reader's operations. The coroutines that talk to the server are called from the
    // handlers; reconnectAndList takes the client's lock itself, listMessages expects it held.
    // False when the window was closed while it waited for the server's LOGIN-DELAY.
    QCoro::Task<bool> reconnectAndList();
    QCoro::Task<> listMessages();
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

    // "dd/mm/yyyy hh:mm:ss" of a local time, "/" and ":" replaced by the system's date and
    // time separators (or those set for a test; empty puts the system's back).
    static QString dateText(const QDateTime& local);
    static void setSeparatorsForTesting(const QString& date, const QString& time);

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

    enum class Status { Fetching, Empty, Listed, Deleted, Asking };
    void setStatus(Status status);
    // Waits out what is left of the server's LOGIN-DELAY, the window shown and its status panel
    // counting down; false when the window was closed meanwhile. A delay of more than
    // MaxLoginWait fails at once.
    QCoro::Task<bool> waitOutLoginDelay(mail::Pop3Client& client);
    void clearMessageView();
    void setCountLabel(const QString& text);
    mail::Pop3Client* pop() const;

    // What a row knows of its message: enough for mail::MessageFinder to find it again.
    // The current row when it is selected; -1 otherwise.
    int chosenRow() const;
    QList<mail::HeaderRow> listedRows() const;
    // The rows of messages 1..n, each as it arrives. Needs the lock.
    QCoro::Task<> listRows(int n);
    // Called when a row's message is gone: refreshes the list over the same connection.
    // Needs the lock; keeps the refresh's own failure, if any, for after the lock.
    QCoro::Task<> refreshAfterGone(std::exception_ptr& failure);
    static void reportGone(std::exception_ptr refreshFailure);
    // Acts on the row's message under the lock, at its number on the server now. When the
    // message is gone, refreshes the list, reports it and gives false.
    QCoro::Task<bool> withRowMessage(const mail::HeaderRow& row, std::function<QCoro::Task<>(int number)> act);

    QCoro::Task<> deleteAll();

    QPointer<MainWindow> main_;
    mail::MailMessage message_;  // the opened message
    bool busy_ = false;
    bool waitingForLogin_ = false;     // waitOutLoginDelay counts down
    bool loginWaitCancelled_ = false;  // the window was closed meanwhile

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
