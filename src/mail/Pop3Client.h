#pragma once

#include "mail/AsyncLock.h"
#include "mail/LineChannel.h"
#include "mail/ServerSettings.h"
#include "mail/Timeouts.h"
#include "mail/Tls.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace zarvo::mail {

class MailMessage;

// One row of a header listing: message number, its unique id (empty when the server has no
// UIDL), the header decoded into a MailMessage-like summary, and the size from "LIST n".
struct HeaderRow {
    int number = 0;
    QByteArray uid;
    QString from;     // address only
    QString subject;  // decoded
    QDateTime date;   // local time; invalid when the message has none
    qint64 size = -1;
};

struct UidEntry {
    int number = 0;
    QByteArray uid;
};

// A message as the "UIDL" and "LIST" listings name it.
struct ListedMessage {
    int number = 0;
    QByteArray uid;
    qint64 size = -1;
};

// POP3 client (RFC 1939, PIPELINING of RFC 2449): USER/PASS, encrypted by STLS (RFC 2595) or implicit TLS as tls() says.
// Operations are coroutines; callers that run a sequence of them hold lock() for the whole sequence. An operation started while
// another is still talking to the server fails with "The mail connection is busy." rather
// than mixing its commands in.
//
// Failures are MailError: a refusal carries the server's text after "-ERR " ("-ERR" when it
// gave none); "Not connected.", "Connection closed.", "The server did not answer in time."
// and the like for a missing or broken connection. A reply that is neither "+OK" nor "-ERR",
// a time-out or an over-long reply closes the connection, since the conversation is lost.
class Pop3Client : public QObject, public ServerConfigured {
    Q_OBJECT
public:
    explicit Pop3Client(QObject* parent = nullptr);
    ~Pop3Client() override;

    // Greeting "+OK", "CAPA" (any answer), "STLS" and "CAPA" again when offered, "USER", "PASS".
    // Where the last sign-in to the same server in this run found PIPELINING, the first commands
    // go as soon as the connection is open, before the greeting is read: "STLS", "CAPA" alone
    // over a connection still in clear, "CAPA" with the login over implicit TLS only. A server
    // that offered STLS earlier in this run gets "STLS" at once; one not yet seen encrypted is
    // asked "CAPA" in clear before every sign-in, and an offer there is always taken.
    // A refused login leaves the client disconnected; one refused as too early ("[LOGIN-DELAY]")
    // fails with LoginDelayError. On a connected client fails at once with "Already connected.".
    // A failed upgrade never goes on in clear, and in StartTls mode a server that offered STLS
    // earlier in this run and offers it no longer is refused before the password is sent.
    // Where CAPA lists PIPELINING, "USER" and "PASS" go in one write, but nothing after them: a
    // server may hand the connection on once it accepts PASS and lose what was queued (Courier).
    // Where CAPA says "LOGIN-DELAY n USER", "CAPA" is asked again after login for the user's own.
    QCoro::Task<> Connect();
    // "QUIT" when connected, then closes; disconnected afterwards even when "QUIT" failed.
    // Where CAPA listed PIPELINING and nothing was deleted over the connection, nothing needs
    // the answer: "QUIT" is written and the connection closed at once.
    QCoro::Task<> Disconnect();
    // The same goodbye for a connection that may be long dead (after a suspend): waits at most
    // goodbyeTimeout() for the answer and never fails; true when the server confirmed it or
    // nothing needed its answer.
    QCoro::Task<bool> DisconnectQuietly();
    // The goodbye at the program's end, which it holds up for goodbyeTimeout() at most: as
    // Disconnect, but a server that does not answer in time, or a connection that broke, ends
    // it without a failure. A refusal the server does answer still fails.
    QCoro::Task<> DisconnectAtExit(std::chrono::milliseconds limit = goodbyeTimeout());
    // The program ends: drops the connection at once, without waiting for the lock, so that an
    // operation waiting on the server fails now ("Connection closed."), and refuses every
    // later sign-in the same way.
    void Abort();
    bool IsConnected() const;
    bool IsEncrypted() const { return channel_.isEncrypted(); }

    QCoro::Task<int> MessageCount();  // "STAT"
    // "STAT" for a ListMessages that follows at once: where the server pipelines and nothing was
    // deleted over the connection, "UIDL" goes in the same write, and ListMessages reads its
    // answer. Messages over `known` (those a listing of `known` messages did not see: new mail
    // comes at the end), at most MaxAskedAhead of them, have their "TOP n 0" and "LIST n" written
    // as soon as the count is in, before the id listing has come, and FetchHeadersOf takes their
    // answers. Any other command first reads and drops them, so it never sees them.
    QCoro::Task<int> MessageCountBeforeListing(int known = -1);
    static constexpr int MaxAskedAhead = 100;
    QCoro::Task<> FetchHeader(int n, MailMessage& message);  // "TOP n 0"
    QCoro::Task<qint64> MessageSize(int n);                  // "LIST n"; -1 when unreadable
    // "RETR n"; false on "-ERR", whose words fetchRefusal() then gives. onProgress hears the bytes
    // received so far as they come. The message may take no more room than
    // messageBound(announcedSize) (LIST's size, -1 unknown): beyond, the connection closes. A file
    // the disk refuses fails after the rest of the message has been read, so the connection stays
    // usable.
    QCoro::Task<bool> FetchMessage(int n, MailMessage& message, std::function<void(qint64 received)> onProgress = {},
                                   qint64 announcedSize = -1);
    // The server's words ("-ERR" when it gave none) of the last FetchMessage it refused.
    QString fetchRefusal() const { return fetchRefusal_; }
    QCoro::Task<> DeleteMessage(int n);  // "DELE n"

    QCoro::Task<QByteArray> Uid(int n);      // "UIDL n"
    QCoro::Task<QList<UidEntry>> UidList();  // "UIDL"
    bool HasUidl() const;                    // from the last CAPA; true when unknown
    bool HasPipelining() const;              // from the last CAPA

    // How much longer the server wants before the next login (RFC 2449 LOGIN-DELAY, as its CAPA
    // announced it), counted from the last login it accepted over this client, or from a login it
    // refused as too early; zero when it announced no delay or the time is over. While it is not
    // zero, the session that is open is the one to use: another login would be refused.
    std::chrono::milliseconds LoginDelayLeft() const;
    // A "DELE" went out over the open connection: only its end makes the server remove those.
    bool HasDeletions() const { return deleted_; }

    // Headers and sizes of messages first..last: "TOP n 0" + "LIST n" per message, after one
    // "UIDL" listing. Where the server offers PIPELINING the commands go out while earlier
    // replies are read, at most PipelineWindowBytes of them unanswered, the "UIDL" in the same
    // write as the first; one at a time otherwise. onRow is called for every row in order (so a
    // failure mid-listing keeps the rows delivered so far); after a refusal the replies already
    // asked for are read, so the connection stays in step.
    QCoro::Task<> FetchHeaders(int first, int last, std::function<void(const HeaderRow&)> onRow);

    // "UIDL": every message's number and id in server order (sizes unknown, -1). nullopt when the
    // server refuses it or the listing does not name the messages 1..n in order.
    QCoro::Task<std::optional<QList<ListedMessage>>> ListMessages();
    // "TOP n 0" and "LIST n" for each of the messages, in the order given (ascending numbers),
    // pipelined as FetchHeaders; each row takes its number and id from its entry. Those asked
    // ahead with the count are not asked again. onRow as for FetchHeaders.
    // Gives the headers the server was asked for, those asked ahead and not among `messages` too.
    QCoro::Task<int> FetchHeadersOf(QList<ListedMessage> messages, std::function<void(const HeaderRow&)> onRow);

    AsyncLock& lock() { return lock_; }
    // Bounds a whole sequence of operations (LineChannel::bound); inner bounds then end with it.
    [[nodiscard]] LineChannel::OperationBound bound(std::chrono::milliseconds base, bool paced)
    {
        return channel_.bound(base, paced);
    }

    // Commands of FetchHeaders written but not yet answered: some 10,000 messages, whose answers
    // (1-2 KB each for ordinary mail) cover the bandwidth-delay product of any line a mailbox is
    // read over (17 MB: 100 MB/s at 170 ms), so the listing runs at the speed of the data, not of
    // the round trips. The commands are queued without waiting for the server to take them
    // while the answers are read; this is all the memory they take.
    static constexpr qsizetype PipelineWindowBytes = 256 * 1024;

private:
    struct Reply {
        bool ok = false;
        QByteArray text;  // after "+OK " or "-ERR "
    };

    void requireConnected() const;
    QCoro::Task<Reply> readReply();
    QCoro::Task<Reply> readReply(std::chrono::milliseconds limit);
    Reply checkedReply(const QByteArray& line);
    QCoro::Task<> writeCommands(const QByteArray& lines);  // after reading what was asked ahead
    QCoro::Task<> dropAhead();
    // A message's answers to "TOP n 0" and "LIST n": its row, or the refusal.
    struct AskedAhead {
        std::optional<HeaderRow> row;
        std::exception_ptr failure;
    };
    // The row of a message from its answers to "TOP n 0" and, where asked, "LIST n" (the size);
    // a refusal of either is a MailError.
    HeaderRow answeredRow(ListedMessage m, const Reply& top, const QByteArray& header, const Reply* list) const;
    QList<int> takeAskedAhead();  // the numbers, where ahead_ holds nothing but those commands
    // The answers of message n asked ahead, next on the wire; nullopt (and dropped) where it is not
    // one of `messages` (ascending).
    QCoro::Task<std::optional<AskedAhead>> readAskedAhead(int n, const QList<ListedMessage>& messages);
    QCoro::Task<> writeQuit();              // without waiting for the answers asked ahead where none is read
    int countIn(const Reply& reply) const;  // of "STAT"
    QCoro::Task<Reply> exchange(const QByteArray& line);
    QCoro::Task<QByteArray> command(const QByteArray& line);  // one "+OK" line or MailError
    QCoro::Task<QByteArray> readBlock(qint64 maxBytes);
    QCoro::Task<QList<UidEntry>> readUidListing();
    QCoro::Task<> readCapabilities();  // "CAPA"
    QCoro::Task<> readCapabilityReply();
    QCoro::Task<> readCapabilityReply(std::chrono::milliseconds limit);
    // One sign-in, with the first commands before the greeting where `early`; heard: the server
    // answered what was asked (a failure after that is not one of the early write).
    QCoro::Task<> signIn(bool early, bool& heard);
    QCoro::Task<bool> secure();  // STLS where offered, before any credential; true once encrypted
    // STLS before anything else, where encryption is required or the server offered it earlier in
    // this run; written: the "STLS" went out already.
    QCoro::Task<> secureAtOnce(bool written, bool& heard);
    QCoro::Task<> logIn();
    QCoro::Task<> writeLogin(bool withCapabilities);  // "USER" and "PASS", after "CAPA" where asked
    QCoro::Task<> readLoginReplies();                 // of "USER" and "PASS" written together
    void refuseLogin(const Reply& reply);             // throws the refusal, LoginDelayError where it says so
    QCoro::Task<> loggedIn();                         // notes the time; the user's own LOGIN-DELAY where asked
    bool knowsServer() const;
    // The rows of the messages given; with askUids a "UIDL" listing goes first and gives the
    // ids, with askSizes "LIST n" follows each "TOP n 0" and gives the size.
    QCoro::Task<> fetchHeadersInStep(const QList<ListedMessage>& messages, bool askUids, bool askSizes,
                                     const std::function<void(const HeaderRow&)>& onRow);
    // Gives the headers asked for (those asked ahead included).
    QCoro::Task<int> fetchHeadersPipelined(const QList<ListedMessage>& messages, bool askUids, bool askSizes,
                                           const std::function<void(const HeaderRow&)>& onRow);
    QString refusal(const Reply& reply) const;

    LineChannel channel_;
    AsyncLock lock_;
    QList<QByteArray> capabilities_;
    bool capaKnown_ = false;
    bool busy_ = false;     // an operation is talking to the server
    bool deleted_ = false;  // a "DELE" went out over this connection: its "QUIT" matters
    bool aborted_ = false;  // Abort() was called: the program ends
    QString fetchRefusal_;  // of the last refused "RETR"
    // Commands written ahead of the operation that reads their answers, one line each without
    // its "\r\n" ("UIDL", "TOP 7 0", "LIST 7"), in the order written.
    QList<QByteArray> ahead_;

    // The server's LOGIN-DELAY and the time of its last login, for the host and port they were
    // learnt from.
    struct LoginDelay {
        QString host;
        quint16 port = 0;
        std::chrono::seconds delay{0};
        bool perUser = false;  // the value after login may differ
        std::optional<std::chrono::steady_clock::time_point> lastLogin;
    };
    LoginDelay loginDelay_;

    // What the last sign-in learnt of its server. The next one to the same server, with the same
    // encryption, sends its first commands without waiting for the greeting where the server
    // took pipelined commands then: "STLS" where it is to be encrypted, "CAPA" alone in clear,
    // "CAPA" with the login over implicit TLS.
    struct KnownServer {
        QString host;
        quint16 port = 0;
        TlsMode mode = TlsMode::StartTls;
        bool pipelining = false;
    };
    std::optional<KnownServer> known_;
    // "host:port" of servers whose early commands failed: greeted first for the rest of the run.
    QSet<QString> refusesEarlyInput_;
};

}  // namespace zarvo::mail
