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
class QTreeWidget;
class QTreeWidgetItem;

namespace zarvo::windows {

class ClickImage;
class TForm1;

// The mail reader: lists the mailbox on the server, opens a message with its text and files,
// saves the files, deletes one or all messages on the server.
//
// Every row keeps the identity of its message (its UIDL id, or its number and header where the
// server has no UIDL) and each operation finds the message's current number anew, so earlier
// deletions and a reconnect by the new-mail watch never make a row reach another message.
// Operations hold the POP3 client's lock; a click that comes while one runs is ignored.
class TForm8 : public QWidget {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);
    ~TForm8() override;

    desktop::Skin skin;  // made active by its opener

    // The main window whose POP3 client, count label and tray the reader uses.
    void setMainWindow(TForm1* main);

    // Published methods. The coroutines that talk to the server are called from the
    // handlers; GETMAIL takes the client's lock itself, RetrievePOPHeaders expects it held.
    QCoro::Task<> GETMAIL();
    QCoro::Task<> RetrievePOPHeaders();
    QCoro::Task<> RetrieveExecute();
    QCoro::Task<> DeleteExecute();
    void SaveAttachExecute();
    void MesajYoxdur();
    void MesajYoxdur2();

    // Event handlers
    void mesajboxClick();
    void Mtubusil1Click();
    void Hamsnsil1Click();
    void yesClick();
    void noClick();
    void OKClick();
    void TntListView1Click();
    void Hamsnyaddasayaz1Click();
    void Image1Click();
    void FormClose();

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
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery, then FormClose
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
    void clearMessageView();
    void setCountLabel(const QString& text);
    mail::Pop3Client* pop() const;

    // What a row knows of its message: enough for mail::MessageFinder to find it again.
    static mail::HeaderRow identityOf(const QTreeWidgetItem* item);
    QList<mail::HeaderRow> listedRows() const;
    QTreeWidgetItem* rowByKey(qint64 key) const;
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

    QPointer<TForm1> main_;
    mail::MailMessage message_;  // the opened message
    bool busy_ = false;
    qint64 nextRowKey_ = 1;

    QGroupBox* GroupBox1 = nullptr;
    ClickImage* Image1 = nullptr;
    QWidget* TntPanel2 = nullptr;
    QTreeWidget* mesajbox = nullptr;
    QWidget* TntPanel4 = nullptr;
    QLabel* TntLabel5 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* OK = nullptr;
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* TntLabel1 = nullptr;
    QLabel* TntLabel2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* TntMemo1 = nullptr;
    QTreeWidget* TntListView1 = nullptr;

    QMenu* TntPopupMenu2 = nullptr;
    QAction* Mtubusil1 = nullptr;
    QAction* Hamsnsil1 = nullptr;
    QMenu* TntPopupMenu1 = nullptr;
    QAction* Hamsnyaddasayaz1 = nullptr;
};

}  // namespace zarvo::windows
