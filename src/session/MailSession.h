#pragma once

#include "mail/ListingCache.h"
#include "mail/MailError.h"
#include "mail/Pop3Client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>

namespace zarvo::mail {
class MailMessage;
}

namespace zarvo::session {

class Account;

// What the program does with the account's mailbox: the sign-in, the new-mail watch's tick and
// the reader's listing, opening and deleting, over one POP3 client. Each operation holds the
// client's lock for its whole exchange, so no two ever mix their commands; the windows ask for
// them and show what comes back, and never talk to the client themselves.
//
// The listing cache remembers the rows of this run, so that a repeat listing fetches only
// what is new; it is forgotten at sign-in, log-off and exit.
class MailSession : public QObject {
    Q_OBJECT
public:
    // The client connects to the portal's POP3 server; the account signs in at signIn().
    explicit MailSession(Account& account, QObject* parent = nullptr);
    ~MailSession() override;

    Account& account() const { return account_; }
    // For tests and tools only: the windows ask the session instead.
    mail::Pop3Client& client() const { return *pop_; }
    mail::ListingCache& listings() { return listings_; }

    // The longest LOGIN-DELAY waited out with the user watching; Cyrus asks for 60 s.
    static constexpr std::chrono::seconds MaxLoginWait{300};

    // ---- Sign-in and the new-mail watch ----

    // Signs the account in afresh (the listing cache forgotten), calls accepted() once the
    // server took the login, saves the account to the settings file and asks "STAT" (twice: the
    // count announced is asked anew). nullopt when nothing was done because the client is signed
    // in already; else the messages waiting, 0 for none. A failed login or save throws, and
    // nothing after it is asked.
    QCoro::Task<std::optional<int>> signIn(std::filesystem::path settings, std::function<void()> accepted);

    // The watch's tick: says goodbye to the old connection (so that what the reader deleted
    // goes), signs in again and hands the count to show (0 for none; a failure of show counts as
    // the tick's). Left out within the server's LOGIN-DELAY. A failed sign-in is tried once
    // more unguarded, and that failure reaches the caller; one refused as too early is not.
    QCoro::Task<> tick(std::function<void(int waiting)> show);
    // A tick waits for the client already: the next one is not queued behind it.
    bool tickWaiting() const { return tickWaiting_; }

    // ---- The reader ----

    // The reader's opening: a new connection unless the one open is young (within LOGIN-DELAY)
    // and nothing was deleted over it, then the listing: mailboxEmpty(), or listingStarted()
    // and a rowListed() for every row as it comes. A LOGIN-DELAY to wait out first is shown by
    // waitingForLogin(); false when cancelLoginWait() ended that wait. A delay of more than
    // MaxLoginWait fails at once.
    QCoro::Task<bool> reconnectAndList();

    // The outcome of an operation on a listed message: found, or gone from the server, when
    // the list was listed again (its failure, if any, kept for after the lock).
    struct Reached {
        bool found = true;
        std::exception_ptr refreshFailure;
    };
    // "RETR" of the row's message at its number on the server now, into message; found() is
    // called once it is found, before "RETR", and progress hears the bytes as they come. A
    // refused "RETR" fails with the server's words, and the connection goes on.
    //
    // Opening and deleting sign in again first where an earlier operation lost the connection.
    QCoro::Task<Reached> open(mail::HeaderRow row, mail::MailMessage& message, std::function<void()> found,
                              std::function<void(qint64 received)> progress);
    // "DELE" of the row's message at its number on the server now; the count left is told.
    QCoro::Task<Reached> deleteOne(mail::HeaderRow row);
    // Deletes the listed messages, only once every one of them is found.
    enum class DeleteAll { NothingThere, Deleted, Gone };
    struct AllDeleted {
        DeleteAll outcome = DeleteAll::NothingThere;
        std::exception_ptr refreshFailure;  // of the listing after Gone
    };
    QCoro::Task<AllDeleted> deleteAll(QList<mail::HeaderRow> rows);

    // The wait for the server's LOGIN-DELAY in progress ends (the reader was closed).
    void cancelLoginWait() { loginWaitCancelled_ = true; }
    bool isWaitingForLogin() const { return waitingForLogin_; }

    // ---- The end ----

    // At exit: the listing cache forgotten and the goodbye, bounded (Pop3Client::DisconnectAtExit).
    QCoro::Task<> end();
    // The same within `limit`, the whole goodbye included.
    QCoro::Task<> end(std::chrono::milliseconds limit);
    // The program ends: what waits on the server ends now, without its turn being waited for
    // (it fails with "Connection closed."), a wait for LOGIN-DELAY ends as cancelLoginWait()
    // ends it, and no sign-in follows (Pop3Client::Abort).
    void abort();
    // An operation holds the client.
    bool busy() const { return pop_->lock().isLocked(); }
    // At log-off, when nothing can wait for the server: the listing cache forgotten.
    void forget() { listings_.clear(); }

signals:
    // The reader's wait for LOGIN-DELAY: seconds left, then 0 once it is over.
    void waitingForLogin(int secondsLeft);
    // An empty mailbox at the opening.
    void mailboxEmpty();
    // The list is about to be listed (again): count rows follow, each as it comes.
    void listingStarted(int count);
    void rowListed(const mail::HeaderRow& row, int listed, int count);
    // A listed message turned out gone: the list is listed again.
    void messageGone();
    // The messages the reader's list holds after a listing found none or a deletion.
    void countChanged(int count);

private:
    mail::MailError loginDelayRefusal() const;
    QCoro::Task<bool> waitOutLoginDelay();
    // A new connection where the last one was lost; needs the lock.
    QCoro::Task<> connectIfLost();
    // "STAT", asked again when it is not 0: the count to announce.
    QCoro::Task<int> waitingCount();
    // The count and the rows of messages 1..n. Needs the lock.
    QCoro::Task<> listMessages();
    QCoro::Task<> listRows(int count);
    // Acts on the row's message under the lock, at its number on the server now; when it is
    // gone, lists again.
    QCoro::Task<Reached> withRowMessage(mail::HeaderRow row, std::function<QCoro::Task<>(int number)> act);
    QCoro::Task<> refreshAfterGone(std::exception_ptr& failure);

    Account& account_;
    mail::Pop3Client* pop_;
    mail::ListingCache listings_;
    int listed_ = 0;  // the rows of the last listing, less those deleted since
    bool tickWaiting_ = false;
    bool waitingForLogin_ = false;
    bool loginWaitCancelled_ = false;
};

}  // namespace zarvo::session
