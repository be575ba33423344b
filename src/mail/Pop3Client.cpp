#include "mail/Pop3Client.h"

#include "mail/ArrivingFile.h"
#include "mail/BusyGuard.h"
#include "mail/HeaderFields.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/ProtocolParsers.h"
#include "mail/SecretBytes.h"
#include "mail/TempFiles.h"
#include "mail/Timeouts.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>

namespace zarvo::mail {

namespace {

bool isWordByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80;
}

// The text with every echo of the secret shown as "****". A secret of under four bytes is
// masked only where it stands apart from letters and digits, so that a password "a" leaves the
// other a's of the server's text alone.
QByteArray maskedSecret(QByteArray text, const QByteArray& secret)
{
    if (secret.isEmpty())
        return text;
    const bool anywhere = secret.size() >= 4;
    qsizetype at = 0;
    while ((at = text.indexOf(secret, at)) >= 0) {
        const qsizetype end = at + secret.size();
        const bool apart = (at == 0 || !isWordByte(text[at - 1])) && (end == text.size() || !isWordByte(text[end]));
        if (anywhere || apart) {
            text.replace(at, secret.size(), "****");
            at += 4;
        } else {
            ++at;
        }
    }
    return text;
}

QByteArray number(int n) { return QByteArray::number(n); }

// Waits for a thread to finish, resuming through `context`'s event loop: a client destroyed
// meanwhile never resumes its operation (as its line channel does not), so nothing touches it.
// The state is shared, not held in the awaiter: the compiler may copy an awaiter.
class ThreadFinished {
public:
    ThreadFinished(QThread* thread, QObject* context) : state_(std::make_shared<State>())
    {
        QObject::connect(thread, &QThread::finished, context, [state = state_] {
            state->done = true;
            if (state->waiter)
                std::exchange(state->waiter, {}).resume();
        });
    }
    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state_->waiter = h; }
    void await_resume() const noexcept {}

private:
    struct State {
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> state_;
};

}  // namespace

Pop3Client::Pop3Client(QObject* parent) : QObject(parent), ServerConfigured(110) {}

Pop3Client::~Pop3Client() = default;

bool Pop3Client::IsConnected() const { return channel_.isOpen(); }

bool Pop3Client::HasUidl() const { return !capaKnown_ || capabilities_.contains("UIDL"); }

bool Pop3Client::HasPipelining() const { return capaKnown_ && capabilities_.contains("PIPELINING"); }

void Pop3Client::requireConnected() const
{
    if (!channel_.isOpen())
        throw MailError(QStringLiteral("Not connected."));
}

QString Pop3Client::refusal(const Reply& reply) const
{
    const QByteArray text = reply.text.isEmpty() ? QByteArray("-ERR") : reply.text;
    // Some servers echo what they were sent; a password must never reach an error box.
    return serverText(maskedSecret(text, password_));
}

Pop3Client::Reply Pop3Client::checkedReply(const QByteArray& line)
{
    if (line.startsWith("+OK"))
        return Reply{true, line.mid(3).trimmed()};
    if (line.startsWith("-ERR"))
        return Reply{false, line.mid(4).trimmed()};
    // Neither answer: we cannot tell whether data follows, so the conversation is lost.
    channel_.close();
    throw MailError(line.isEmpty() ? QStringLiteral("The server sent an empty reply.")
                                   : QStringLiteral("Unexpected reply from the server: %1").arg(serverText(line)));
}

QCoro::Task<Pop3Client::Reply> Pop3Client::readReply()
{
    const QByteArray line = co_await channel_.readLine();
    co_return checkedReply(line);
}

QCoro::Task<Pop3Client::Reply> Pop3Client::readReply(std::chrono::milliseconds limit)
{
    const QByteArray line = co_await channel_.readLine(limit);
    co_return checkedReply(line);
}

QCoro::Task<> Pop3Client::writeCommands(const QByteArray& lines)
{
    requireConnected();
    if (!ahead_.isEmpty())
        co_await dropAhead();
    co_await channel_.write(lines);
}

QCoro::Task<Pop3Client::Reply> Pop3Client::exchange(const QByteArray& line)
{
    requireConnected();
    if (!ahead_.isEmpty())
        co_await dropAhead();
    co_await channel_.writeLine(line);
    co_return co_await readReply();
}

// Answers asked ahead that the next command does not want: read and dropped before it goes, so
// that nobody takes them for its own (and a listing asked before a "DELE" is stale after it).
QCoro::Task<> Pop3Client::dropAhead()
{
    const QList<QByteArray> commands = std::exchange(ahead_, {});
    for (const QByteArray& c : commands) {
        const Reply reply = co_await readReply();
        // "UIDL", "LIST" and "TOP n 0" answer in a block; "LIST n" in its line.
        if (reply.ok && (!c.contains(' ') || c.startsWith("TOP ")))
            co_await readBlock(MaxUidListBytes);
    }
}

QCoro::Task<> Pop3Client::writeQuit()
{
    requireConnected();
    if (!ahead_.isEmpty() && HasPipelining() && !deleted_) {
        // Nobody reads the goodbye's answer here, so the answers before it may go unread too.
        ahead_.clear();
        co_await channel_.write("QUIT\r\n");
        co_return;
    }
    co_await writeCommands("QUIT\r\n");
}

QCoro::Task<QByteArray> Pop3Client::command(const QByteArray& line)
{
    const Reply reply = co_await exchange(line);
    if (!reply.ok)
        throw MailError(refusal(reply));
    co_return reply.text;
}

QCoro::Task<QByteArray> Pop3Client::readBlock(qint64 maxBytes)
{
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    co_await channel_.readMultiline(sink, maxBytes);
    sink.close();
    co_return data;
}

namespace {

QString serverKey(const QString& host, quint16 port) { return host + u':' + QString::number(port); }

}  // namespace

QCoro::Task<> Pop3Client::Connect()
{
    if (aborted_)
        throw MailError(QStringLiteral("Connection closed."));
    if (IsConnected())
        throw MailError(QStringLiteral("Already connected."));
    // Refused before the connection is even opened: nothing of it reaches the server.
    checkProtocolText(username_, "user name");
    checkProtocolText(password_, "password");
    BusyGuard busy(busy_);
    const auto bound = channel_.bound(timeouts().signIn, false);
    // Writing before the greeting only saves a round trip: a server that rejects, drops or
    // ignores those commands gets a normal sign-in at once, and never early commands again.
    const bool early = knowsServer() && known_->pipelining && !refusesEarlyInput_.contains(serverKey(host_, port_));
    if (early) {
        bool heard = false;
        try {
            co_await signIn(true, heard);
            co_return;
        } catch (...) {
            if (heard)
                throw;
        }
        refusesEarlyInput_.insert(serverKey(host_, port_));
    }
    bool heard = false;
    co_await signIn(false, heard);
}

QCoro::Task<> Pop3Client::signIn(bool early, bool& heard)
{
    capabilities_.clear();
    capaKnown_ = false;
    deleted_ = false;
    if (loginDelay_.host != host_ || loginDelay_.port != port_)
        loginDelay_ = LoginDelay{host_, port_, std::chrono::seconds(0), false, std::nullopt};
    ahead_.clear();
    try {
        LineChannel::prepareTrust(tls_.caFile);
        co_await channel_.open(host_, port_);
        if (tls_.mode == TlsMode::Implicit)
            co_await channel_.startTls(tls_.caFile);
        // A server that took pipelined commands at the last sign-in reads what waits for it once
        // its greeting is out: the first commands go with the connection's opening, not a round
        // trip later. What they are does not depend on the greeting.
        // A server that offered STLS earlier in this run is asked for it at once: a refusal is
        // refused as a downgrade, so nothing its clear CAPA could say changes what happens.
        const bool upgradeAtOnce =
            tls_.mode == TlsMode::Required || (tls_.mode == TlsMode::StartTls && offeredTlsBefore(u"POP3", host_, port_));
        // Not yet seen encrypted in this run: asked in clear before every sign-in, whatever it
        // said last time (an offer taken out once may be there now, and is then taken).
        const bool capaInClear = tls_.mode == TlsMode::StartTls && !upgradeAtOnce;
        // The login goes before the greeting only over a connection encrypted from the start.
        const bool loginEarly = early && tls_.mode == TlsMode::Implicit;
        early = early && (upgradeAtOnce || capaInClear || loginEarly);
        if (early && upgradeAtOnce)
            co_await writeCommands("STLS\r\n");
        else if (early && capaInClear)
            co_await writeCommands("CAPA\r\n");
        else if (loginEarly)
            co_await writeLogin(true);
        const Reply greeting = co_await readReply();
        if (!greeting.ok)
            throw MailError(refusal(greeting));
        // Without early commands, everything from here is an answer to what was asked in step.
        heard = !early;
        bool listed = false;  // "CAPA" answered over the connection as it is now
        if (upgradeAtOnce) {
            co_await secureAtOnce(early, heard);
        } else if (capaInClear) {
            if (early) {
                co_await readCapabilityReply(timeouts().earlyAnswer);
                // A server that read the early "CAPA" answers it: it has PIPELINING.
                heard = heard || capaKnown_;
                if (!heard)
                    throw MailError(QStringLiteral("The server did not answer in time."));  // greeted first at once
            } else {
                co_await readCapabilities();
            }
            const bool upgraded = co_await secure();
            listed = !upgraded;
        }
        if (listed) {
            co_await logIn();
        } else if (loginEarly || (early && upgradeAtOnce)) {
            if (upgradeAtOnce)  // the login waited for encryption
                co_await writeLogin(true);
            co_await readCapabilityReply(upgradeAtOnce ? timeouts().reply : timeouts().earlyAnswer);
            // A server that read the early commands answers "CAPA": it has PIPELINING.
            heard = heard || capaKnown_;
            co_await readLoginReplies();
        } else {
            co_await readCapabilities();
            co_await logIn();
        }
        co_await loggedIn();
        known_ = KnownServer{host_, port_, tls_.mode, HasPipelining()};
    } catch (...) {
        // A refused or broken login leaves nothing half-open, and nothing learnt of it is trusted.
        known_.reset();
        ahead_.clear();
        channel_.close();
        throw;
    }
}

bool Pop3Client::knowsServer() const
{
    return known_ && known_->host == host_ && known_->port == port_ && known_->mode == tls_.mode;
}

QCoro::Task<> Pop3Client::readCapabilities()
{
    co_await writeCommands("CAPA\r\n");
    co_await readCapabilityReply();
}

QCoro::Task<> Pop3Client::readCapabilityReply() { co_await readCapabilityReply(timeouts().reply); }

QCoro::Task<> Pop3Client::readCapabilityReply(std::chrono::milliseconds limit)
{
    capabilities_.clear();
    capaKnown_ = false;
    const Reply capa = co_await readReply(limit);
    loginDelay_.delay = std::chrono::seconds(0);
    loginDelay_.perUser = false;
    if (capa.ok) {
        const QByteArray block = co_await readBlock(MaxMultilineInMemory);
        capabilities_ = parsePop3Capabilities(block);
        capaKnown_ = true;
        if (const std::optional<Pop3LoginDelay> delay = parsePop3LoginDelay(block)) {
            loginDelay_.delay = std::chrono::seconds(delay->seconds);
            loginDelay_.perUser = delay->perUser;
        }
    }
}

QCoro::Task<bool> Pop3Client::secure()
{
    if (!capabilities_.contains("STLS")) {
        if (offeredTlsBefore(u"POP3", host_, port_))
            throw MailError(
                QStringLiteral(
                    "The POP3 server %1 offered encryption (STLS) earlier and no longer does; the password was not sent.")
                    .arg(host_));
        co_return false;
    }
    rememberTlsOffer(u"POP3", host_, port_);
    const Reply stls = co_await exchange("STLS");
    if (!stls.ok)
        throw MailError(QStringLiteral("The POP3 server %1 refused to start encryption: %2").arg(host_, refusal(stls)));
    co_await channel_.startTls(tls_.caFile);
    // What the server said in clear may have been changed on the way: it is asked again.
    capabilities_.clear();
    capaKnown_ = false;
    co_return true;
}

QCoro::Task<> Pop3Client::secureAtOnce(bool written, bool& heard)
{
    // Nothing the server lists in clear could change what happens next, so it is not asked first.
    if (!written)
        co_await writeCommands("STLS\r\n");
    const Reply stls = co_await readReply(written ? timeouts().earlyAnswer : timeouts().reply);
    if (!stls.ok && written)
        throw MailError(refusal(stls));  // perhaps to the early command: asked again in step
    heard = true;
    if (!stls.ok) {
        // Its list tells a refusal from a server that has no STLS at all.
        bool offered = false;
        try {
            co_await readCapabilities();
            offered = capabilities_.contains("STLS");
        } catch (const MailError&) {
            // Gone or silent: it offered nothing that could be used.
        }
        if (offered)
            throw MailError(QStringLiteral("The POP3 server %1 refused to start encryption: %2").arg(host_, refusal(stls)));
        if (tls_.mode == TlsMode::StartTls)
            throw MailError(
                QStringLiteral(
                    "The POP3 server %1 offered encryption (STLS) earlier and no longer does; the password was not sent.")
                    .arg(host_));
        throw MailError(
            QStringLiteral("The POP3 server %1 does not offer encryption (STLS); the password was not sent.").arg(host_));
    }
    co_await channel_.startTls(tls_.caFile);
}

QCoro::Task<> Pop3Client::logIn()
{
    if (!HasPipelining()) {
        const Reply user = co_await exchange("USER " + username_);
        if (!user.ok)
            refuseLogin(user);
        {
            const SecretBytes line{"PASS ", password_, "\r\n"};
            co_await writeCommands(line.bytes());
        }
        const Reply pass = co_await readReply();
        if (!pass.ok)
            refuseLogin(pass);
        co_return;
    }
    co_await writeLogin(false);
    co_await readLoginReplies();
}

QCoro::Task<> Pop3Client::writeLogin(bool withCapabilities)
{
    const SecretBytes lines{withCapabilities ? "CAPA\r\n" : "", "USER ", username_, "\r\nPASS ", password_, "\r\n"};
    co_await writeCommands(lines.bytes());
}

QCoro::Task<> Pop3Client::readLoginReplies()
{
    const Reply user = co_await readReply();
    if (!user.ok)
        refuseLogin(user);
    const Reply pass = co_await readReply();
    if (!pass.ok)
        refuseLogin(pass);
}

void Pop3Client::refuseLogin(const Reply& reply)
{
    if (isLoginDelayRefusal(reply.text)) {
        // The server counts from a login this client did not see: the whole delay from now.
        loginDelay_.lastLogin = std::chrono::steady_clock::now();
        throw LoginDelayError(refusal(reply));
    }
    throw MailError(refusal(reply));
}

QCoro::Task<> Pop3Client::loggedIn()
{
    loginDelay_.lastLogin = std::chrono::steady_clock::now();
    if (!loginDelay_.perUser)
        co_return;
    // The value before login was the server's default; the user's own comes now (RFC 2449).
    const Reply capa = co_await exchange("CAPA");
    if (!capa.ok)
        co_return;
    const QByteArray block = co_await readBlock(MaxMultilineInMemory);
    if (const std::optional<Pop3LoginDelay> delay = parsePop3LoginDelay(block))
        loginDelay_.delay = std::chrono::seconds(delay->seconds);
}

std::chrono::milliseconds Pop3Client::LoginDelayLeft() const
{
    if (!loginDelay_.lastLogin || loginDelay_.host != host_ || loginDelay_.port != port_)
        return std::chrono::milliseconds(0);
    const auto since = std::chrono::steady_clock::now() - *loginDelay_.lastLogin;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(loginDelay_.delay - since);
    return std::max(left, std::chrono::milliseconds(0));
}

QCoro::Task<> Pop3Client::Disconnect()
{
    if (!IsConnected()) {
        channel_.close();
        co_return;
    }
    BusyGuard busy(busy_);
    try {
        if (HasPipelining() && !deleted_)
            co_await writeQuit();
        else
            co_await command("QUIT");
    } catch (...) {
        channel_.close();
        throw;
    }
    co_await channel_.closeGracefully(goodbyeTimeout());
}

QCoro::Task<bool> Pop3Client::DisconnectQuietly()
{
    if (!IsConnected()) {
        channel_.close();
        co_return true;
    }
    BusyGuard busy(busy_);
    bool confirmed = false;
    try {
        co_await writeQuit();
        if (HasPipelining() && !deleted_) {
            confirmed = true;
        } else {
            const Reply reply = co_await readReply(goodbyeTimeout());
            confirmed = reply.ok;
        }
        co_await channel_.closeGracefully(goodbyeTimeout());
    } catch (const MailError&) {
        confirmed = false;
    }
    channel_.close();
    co_return confirmed;
}

void Pop3Client::Abort()
{
    aborted_ = true;
    ahead_.clear();
    channel_.close();
}

QCoro::Task<> Pop3Client::DisconnectAtExit(std::chrono::milliseconds limit)
{
    if (!IsConnected()) {
        channel_.close();
        co_return;
    }
    BusyGuard busy(busy_);
    // The whole goodbye, what it writes included, within the limit.
    const auto bound = channel_.bound(limit, false);
    const QDeadlineTimer deadline(limit);
    std::optional<Reply> reply;
    try {
        co_await writeQuit();
        if (!HasPipelining() || deleted_)
            reply = co_await readReply(std::chrono::milliseconds(deadline.remainingTime()));
    } catch (const MailError&) {
        // Silent or gone: nobody is left to hear the goodbye, and the exit goes on.
        channel_.close();
        co_return;
    }
    if (reply && !reply->ok) {
        channel_.close();
        throw MailError(refusal(*reply));
    }
    co_await channel_.closeGracefully(std::chrono::milliseconds(deadline.remainingTime()));
}

int Pop3Client::countIn(const Reply& reply) const
{
    if (!reply.ok)
        throw MailError(refusal(reply));
    const std::optional<int> count = parseStatReply(reply.text);
    if (!count)
        throw MailError(QStringLiteral("The server's message count is not a number: %1").arg(QString::fromUtf8(reply.text)));
    return *count;
}

QCoro::Task<int> Pop3Client::MessageCount()
{
    BusyGuard busy(busy_);
    requireConnected();
    co_return countIn(co_await exchange("STAT"));
}

QCoro::Task<int> Pop3Client::MessageCountBeforeListing(int known)
{
    BusyGuard busy(busy_);
    requireConnected();
    if (!HasPipelining() || !HasUidl() || deleted_)
        co_return countIn(co_await exchange("STAT"));
    // Only now: Courier loses what was written before PASS was accepted.
    co_await writeCommands("STAT\r\nUIDL\r\n");
    ahead_ = {"UIDL"};
    const int count = countIn(co_await readReply());
    // The headers of the new mail go while the ids are still coming: their answers follow the
    // listing's at once, with no round trip of their own.
    if (known >= 0 && count > known) {
        QByteArray commands;
        for (int n = known + 1; n <= std::min(count, known + MaxAskedAhead); ++n) {
            const QByteArray top = "TOP " + number(n) + " 0", size = "LIST " + number(n);
            commands += top + "\r\n" + size + "\r\n";
            ahead_ << top << size;
        }
        channel_.queue(commands);
    }
    co_return count;
}

QCoro::Task<> Pop3Client::FetchHeader(int n, MailMessage& message)
{
    BusyGuard busy(busy_);
    message.ClearMessage();
    co_await command("TOP " + number(n) + " 0");
    const QByteArray header = co_await readBlock(MaxHeaderBytes);
    message.LoadFromBytes(header, true);
}

QCoro::Task<qint64> Pop3Client::MessageSize(int n)
{
    BusyGuard busy(busy_);
    const QByteArray text = co_await command("LIST " + number(n));
    co_return parseListReply(text).value_or(-1);
}

QCoro::Task<bool> Pop3Client::FetchMessage(int n, MailMessage& message, std::function<void(qint64 received)> onProgress,
                                           qint64 announcedSize)
{
    BusyGuard busy(busy_);
    const auto bound = channel_.bound(timeouts().reply, true);
    const Reply reply = co_await exchange("RETR " + number(n));
    if (!reply.ok) {
        fetchRefusal_ = refusal(reply);
        co_return false;
    }
    // The message goes to disk as it arrives: a large one never sits in memory. A worker thread
    // parses the file meanwhile (the window stays responsive, and little is left to do when the
    // last byte comes); it fills a message of its own, so ours changes only at the end.
    QTemporaryFile file(tempFolder() + QStringLiteral("/zarvo-message-XXXXXX.eml"));
    if (!file.open()) {
        channel_.close();  // the message data is still coming: the conversation is lost
        throw MailError(QStringLiteral("Could not create a temporary file: %1").arg(file.errorString()));
    }
    auto arrival = std::make_shared<ArrivingFile>();
    auto decoded = std::make_shared<MailMessage>();
    auto failure = std::make_shared<std::exception_ptr>();
    const QString path = file.fileName();
    const std::unique_ptr<QThread, void (*)(QThread*)> worker(
        QThread::create([decoded, failure, path, arrival] {
            try {
                decoded->LoadArrivingFile(path, *arrival);
            } catch (...) {
                *failure = std::current_exception();
            }
        }),
        [](QThread* t) {
            t->wait();  // also when this coroutine is dropped while the worker runs
            delete t;
        });
    // Declared after the worker, so it runs first when the coroutine ends early: the worker
    // stops waiting for bytes that will not come.
    auto stopWorker = qScopeGuard([arrival] { arrival->abort(); });
    ThreadFinished finished(worker.get(), this);
    worker->start();
    ArrivalSink sink(file, *arrival, std::move(onProgress));
    const qint64 limit = messageBound(announcedSize);
    try {
        co_await channel_.readMultiline(sink, limit);
    } catch (const TooLargeError&) {
        throw TooLargeError(QStringLiteral("Məktub serverin bildirdiyi ölçüdən xeyli böyükdür, qəbulu dayandırıldı."));
    } catch (const StoreFailedError&) {
        throw StoreFailedError(sink.failureText());
    }
    if (!sink.publish())
        throw StoreFailedError(sink.failureText());
    arrival->finish();
    co_await finished;
    stopWorker.dismiss();
    if (*failure)
        std::rethrow_exception(*failure);
    message.ClearMessage();
    message.TakeFrom(*decoded);
    co_return true;
}

QCoro::Task<> Pop3Client::DeleteMessage(int n)
{
    BusyGuard busy(busy_);
    // Marked before the answer: even a "DELE" whose answer was lost may have marked it.
    deleted_ = true;
    co_await command("DELE " + number(n));
}

QCoro::Task<QByteArray> Pop3Client::Uid(int n)
{
    BusyGuard busy(busy_);
    const QByteArray text = co_await command("UIDL " + number(n));
    const std::optional<UidlLine> line = parseUidlLine(text);
    if (!line)
        throw MailError(QStringLiteral("The server's reply to UIDL has no unique id: %1").arg(QString::fromUtf8(text)));
    co_return line->uid;
}

namespace {

// The lines of a "UIDL" listing read as they arrive: a big mailbox's listing comes over several
// round trips, and its lines are done with by the time the last one is in.
class UidListSink : public QIODevice {
public:
    UidListSink() { open(QIODevice::WriteOnly); }

    QList<UidEntry> entries;
    bool tooMany = false;

    void finish()
    {
        if (!partial_.isEmpty())
            take(std::exchange(partial_, {}));
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        const QByteArrayView chunk(data, size);
        qsizetype from = 0, nl;
        while ((nl = chunk.indexOf('\n', from)) >= 0) {
            if (partial_.isEmpty()) {
                take(chunk.sliced(from, nl - from));
            } else {
                partial_ += chunk.sliced(from, nl - from);
                take(std::exchange(partial_, {}));
            }
            from = nl + 1;
        }
        partial_ += chunk.sliced(from);
        return size;
    }

private:
    void take(QByteArrayView text)
    {
        const std::optional<UidlLine> line = parseUidlLine(QByteArray::fromRawData(text.data(), text.size()));
        if (!line || tooMany)
            return;
        if (entries.size() >= MaxUidEntries) {
            tooMany = true;
            return;
        }
        entries.append(UidEntry{line->number, line->uid});
    }

    QByteArray partial_;
};

}  // namespace

QCoro::Task<QList<UidEntry>> Pop3Client::readUidListing()
{
    UidListSink sink;
    co_await channel_.readMultiline(sink, MaxUidListBytes);
    sink.finish();
    if (sink.tooMany)
        throw MailError(QStringLiteral("The server's reply is too large."));
    co_return std::move(sink.entries);
}

QCoro::Task<QList<UidEntry>> Pop3Client::UidList()
{
    BusyGuard busy(busy_);
    co_await command("UIDL");
    co_return co_await readUidListing();
}

namespace {

HeaderRow rowFor(const ListedMessage& m, const QByteArray& header)
{
    HeaderFields fields = headerFields(header);
    HeaderRow row;
    row.number = m.number;
    row.uid = m.uid;
    row.from = std::move(fields.from);
    row.subject = std::move(fields.subject);
    row.date = std::move(fields.date);
    row.size = m.size;
    return row;
}

QHash<int, QByteArray> uidsByNumber(const QList<UidEntry>& entries)
{
    QHash<int, QByteArray> uids;
    for (const UidEntry& e : entries)
        uids.insert(e.number, e.uid);
    return uids;
}

QList<ListedMessage> numbered(int first, int last)
{
    QList<ListedMessage> messages;
    messages.reserve(last - first + 1);
    for (int n = first; n <= last; ++n)
        messages.append(ListedMessage{n, {}, -1});
    return messages;
}

}  // namespace

QCoro::Task<> Pop3Client::FetchHeaders(int first, int last, std::function<void(const HeaderRow&)> onRow)
{
    BusyGuard busy(busy_);
    const auto bound = channel_.bound(timeouts().reply, true);
    requireConnected();
    if (first > last)
        co_return;
    const QList<ListedMessage> messages = numbered(first, last);
    if (HasPipelining())
        co_await fetchHeadersPipelined(messages, HasUidl(), true, onRow);
    else
        co_await fetchHeadersInStep(messages, HasUidl(), true, onRow);
}

QCoro::Task<int> Pop3Client::FetchHeadersOf(QList<ListedMessage> messages, std::function<void(const HeaderRow&)> onRow)
{
    BusyGuard busy(busy_);
    const auto bound = channel_.bound(timeouts().reply, true);
    requireConnected();
    if (messages.isEmpty())  // what was asked ahead is read by the next command, if any
        co_return int(std::count_if(ahead_.cbegin(), ahead_.cend(), [](const QByteArray& c) { return c.startsWith("TOP "); }));
    if (HasPipelining())
        co_return co_await fetchHeadersPipelined(messages, false, true, onRow);
    co_await fetchHeadersInStep(messages, false, true, onRow);
    co_return int(messages.size());
}

QCoro::Task<std::optional<QList<ListedMessage>>> Pop3Client::ListMessages()
{
    BusyGuard busy(busy_);
    const auto bound = channel_.bound(timeouts().reply, true);
    requireConnected();
    Reply uidl;
    if (!ahead_.isEmpty() && ahead_.first() == "UIDL") {
        ahead_.removeFirst();  // written with the count
        uidl = co_await readReply();
    } else {
        uidl = co_await exchange("UIDL");
    }
    if (!uidl.ok)
        co_return std::nullopt;
    const QList<UidEntry> ids = co_await readUidListing();
    QList<ListedMessage> messages;
    messages.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (ids.at(i).number != i + 1)
            co_return std::nullopt;
        messages.append(ListedMessage{ids.at(i).number, ids.at(i).uid, -1});
    }
    co_return messages;
}

HeaderRow Pop3Client::answeredRow(ListedMessage m, const Reply& top, const QByteArray& header, const Reply* list) const
{
    if (!top.ok)
        throw MailError(refusal(top));
    if (list) {
        if (!list->ok)
            throw MailError(refusal(*list));
        m.size = parseListReply(list->text).value_or(-1);
    }
    return rowFor(m, header);
}

QList<int> Pop3Client::takeAskedAhead()
{
    QList<int> numbers;
    for (qsizetype i = 0; i + 1 < ahead_.size(); i += 2) {
        const QList<QByteArray> top = ahead_.at(i).split(' ');
        if (top.size() != 3 || top.at(0) != "TOP" || ahead_.at(i + 1) != "LIST " + top.at(1))
            return {};
        numbers.append(top.at(1).toInt());
    }
    if (ahead_.size() % 2 != 0)
        return {};
    ahead_.clear();
    return numbers;
}

QCoro::Task<std::optional<Pop3Client::AskedAhead>> Pop3Client::readAskedAhead(int n, const QList<ListedMessage>& messages)
{
    const Reply top = co_await readReply();
    QByteArray header;
    if (top.ok)
        header = co_await readBlock(MaxHeaderBytes);
    const Reply list = co_await readReply();
    const auto m = std::lower_bound(messages.cbegin(), messages.cend(), n,
                                    [](const ListedMessage& e, int number) { return e.number < number; });
    if (m == messages.cend() || m->number != n)
        co_return std::nullopt;  // a message the listing knows after all
    AskedAhead answer;
    try {
        answer.row = answeredRow(*m, top, header, &list);
    } catch (...) {
        answer.failure = std::current_exception();
    }
    co_return answer;
}

QCoro::Task<> Pop3Client::fetchHeadersInStep(const QList<ListedMessage>& messages, bool askUids, bool askSizes,
                                             const std::function<void(const HeaderRow&)>& onRow)
{
    QHash<int, QByteArray> uids;
    if (askUids) {
        // One listing up front; a server that refuses it simply gives rows without ids.
        const Reply reply = co_await exchange("UIDL");
        if (reply.ok)
            uids = uidsByNumber(co_await readUidListing());
    }
    for (ListedMessage m : messages) {
        const QByteArray n = number(m.number);
        co_await command("TOP " + n + " 0");
        const QByteArray header = co_await readBlock(MaxHeaderBytes);
        if (askUids)
            m.uid = uids.value(m.number);
        if (askSizes)
            m.size = parseListReply(co_await command("LIST " + n)).value_or(-1);
        onRow(rowFor(m, header));
    }
}

QCoro::Task<int> Pop3Client::fetchHeadersPipelined(const QList<ListedMessage>& all, bool askUids, bool askSizes,
                                                   const std::function<void(const HeaderRow&)>& onRow)
{
    auto commandsFor = [askSizes](int n) {
        QByteArray out = "TOP " + number(n) + " 0\r\n";
        if (askSizes)
            out += "LIST " + number(n) + "\r\n";
        return out;
    };
    const QByteArray uidlCommand = "UIDL\r\n";
    requireConnected();
    // The "TOP n 0" and "LIST n" asked with the count are not asked again: their answers come first.
    const QList<int> askedAhead = askUids || !askSizes ? QList<int>() : takeAskedAhead();
    QList<ListedMessage> rest;
    if (askedAhead.isEmpty()) {
        rest = all;
    } else {
        for (const ListedMessage& m : all) {
            if (!askedAhead.contains(m.number))
                rest.append(m);
        }
    }
    const QList<ListedMessage>& messages = rest;
    const qsizetype count = messages.size();

    qsizetype next = 0;        // the first message whose commands are not written yet
    qsizetype unanswered = 0;  // bytes of commands written whose replies are not all read
    // The next commands, up to a full window; nothing once everything is asked for.
    auto nextCommands = [&] {
        QByteArray out;
        while (next < count) {
            const QByteArray more = commandsFor(messages.at(next).number);
            if (unanswered + out.size() + more.size() > PipelineWindowBytes && unanswered + out.size() > 0)
                break;
            out += more;
            ++next;
        }
        unanswered += out.size();
        return out;
    };

    QByteArray opening;
    if (askUids) {
        opening = uidlCommand;
        unanswered += opening.size();
    }
    opening += nextCommands();
    // Queued, not waited for: the window holds far more answers than the socket buffers do, and
    // they must be read while the commands go.
    if (!ahead_.isEmpty())
        co_await dropAhead();
    if (!opening.isEmpty())
        channel_.queue(opening);

    QHash<int, QByteArray> uids;
    if (askUids) {
        // A server that refuses the listing simply gives rows without ids.
        const Reply reply = co_await readReply();
        if (reply.ok)
            uids = uidsByNumber(co_await readUidListing());
        unanswered -= uidlCommand.size();
    }

    // Every reply asked for is read even after a failure, so the connection stays in step; no
    // more commands go out after it, and the first failure is raised once they are read.
    std::exception_ptr failure;
    QHash<int, AskedAhead> early;  // the answers asked ahead, by number
    qsizetype handed = 0;          // rows of `all` handed over (or passed by a failure)
    // The rows asked ahead that come before the next of the rest, in the order of `all`.
    auto handOverEarly = [&] {
        for (; handed < all.size(); ++handed) {
            const auto it = early.constFind(all.at(handed).number);
            if (it == early.cend())
                return;
            if (failure)
                continue;
            if (it->failure) {
                failure = it->failure;
                continue;
            }
            try {
                onRow(*it->row);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    };
    // Their answers come first; each row goes on as soon as those before it have.
    for (int n : askedAhead) {
        if (std::optional<AskedAhead> answer = co_await readAskedAhead(n, all))
            early.insert(n, std::move(*answer));
        handOverEarly();
    }
    for (qsizetype i = 0; i < next; ++i) {
        if (!failure && next < count && unanswered <= PipelineWindowBytes / 2)
            channel_.queue(nextCommands());
        ListedMessage m = messages.at(i);
        const Reply top = co_await readReply();
        QByteArray header;
        if (top.ok)
            header = co_await readBlock(MaxHeaderBytes);
        Reply list;
        if (askSizes)
            list = co_await readReply();
        unanswered -= commandsFor(m.number).size();
        ++handed;
        if (!failure) {
            try {
                if (askUids)
                    m.uid = uids.value(m.number);
                onRow(answeredRow(m, top, header, askSizes ? &list : nullptr));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        handOverEarly();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return int(askedAhead.size() + count);
}

}  // namespace zarvo::mail
