#include "mail/LineChannel.h"

#include "mail/LineBreaks.h"
#include "mail/MailError.h"
#include "mail/Timeouts.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostInfo>
#include <QIODevice>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <QCoro/QCoroTimer>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <coroutine>
#include <limits>
#include <mutex>

#ifndef Q_OS_WIN
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace zarvo::mail {

namespace {

constexpr qint64 ReadChunk = 256 * 1024;
// Qt's own read buffer: bounds what a fast server can pile up while we are busy elsewhere.
constexpr qint64 SocketReadBuffer = 1024 * 1024;

QString closedText() { return QStringLiteral("Connection closed."); }

using std::chrono::milliseconds;

// What is left of a wait that may take `base`, plus, paced, the time `bytes` take at the
// minimum rate; negative once over.
milliseconds leftOf(const QElapsedTimer& started, milliseconds base, qint64 bytes, bool paced)
{
    qint64 allowed = base.count();
    if (paced)
        allowed += bytes * 1000 / std::max<qint64>(timeouts().minimumRate, 1);
    return milliseconds(allowed - started.elapsed());
}

// A time-out for a timer: never negative.
milliseconds atLeastZero(milliseconds left) { return std::max(left, milliseconds(0)); }

// The system's CAs. Reading and parsing its hundreds of certificates costs more than a
// handshake, so it is done once, on a thread of Qt's pool, from the first connection that may
// need it: by the time the server agrees to encrypt, the list is usually ready. Qt's TLS backend
// is started here first, on the caller's thread: a thread Qt does not know must not be the one
// that starts it.
QFuture<QList<QSslCertificate>> systemCertificates()
{
    static std::once_flag once;
    static QFuture<QList<QSslCertificate>> loaded;
    std::call_once(once, [] {
        QSslSocket::supportsSsl();
        loaded = QtConcurrent::run([] { return QSslConfiguration::systemCaCertificates(); });
    });
    return loaded;
}

// The CAs of caFile (PEM), read again only when the file changes.
QList<QSslCertificate> certificatesIn(const QString& caFile)
{
    static QMutex mutex;
    static QString path;
    static QDateTime modified;
    static QList<QSslCertificate> certificates;
    const QDateTime now = QFileInfo(caFile).lastModified();
    const QMutexLocker lock(&mutex);
    if (path != caFile || modified != now || certificates.isEmpty()) {
        certificates = QSslCertificate::fromPath(caFile, QSsl::Pem);
        path = caFile;
        modified = now;
    }
    return certificates;
}

}  // namespace

struct LineChannel::Operation {
    int depth = 0;
    QElapsedTimer started;
    milliseconds base{0};
    bool paced = false;
    qint64 movedAtStart = 0;
};

struct LineChannel::Impl {
    QObject context;  // owns the socket and the timer; queued resumptions die with it
    QSslSocket* socket = nullptr;
    QString host;                // as given to open(): the name the certificate must carry
    QList<QSslError> sslErrors;  // of the last handshake
    QTimer timer;
    QByteArray buffer;  // bytes read from the socket and not yet handed out
    // Bumped by every open and close: a wait that wakes up in another generation has lost its
    // connection, even when a new one has been opened meanwhile.
    quint64 generation = 0;

    std::coroutine_handle<> waiter;
    bool* waiterTimedOut = nullptr;

    qint64 received = 0;  // bytes read over all connections, for the paced bounds
    qint64 moved = 0;     // bytes read and bytes the server took, for a paced operation
    // Shared with the guards, which a coroutine dropped late may end after the channel.
    std::shared_ptr<Operation> operation = std::make_shared<Operation>();

    // The time the operation in progress has left; a long time when there is none.
    milliseconds operationLeft() const
    {
        const Operation& op = *operation;
        if (op.depth == 0)
            return milliseconds(std::numeric_limits<int>::max());
        return leftOf(op.started, op.base, moved - op.movedAtStart, op.paced);
    }
    milliseconds within(milliseconds limit) const { return atLeastZero(std::min(limit, operationLeft())); }

    Impl()
    {
        socket = new QSslSocket(&context);
        socket->setReadBufferSize(SocketReadBuffer);
        timer.setSingleShot(true);
        QObject::connect(socket, &QTcpSocket::readyRead, &context, [this] { wake(false); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, &context, [this] { wake(false); });
        QObject::connect(socket, &QTcpSocket::stateChanged, &context, [this] { wake(false); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, &context, [this] { wake(false); });
        QObject::connect(socket, &QSslSocket::encrypted, &context, [this] { wake(false); });
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, &context, [this] { wake(false); });
        QObject::connect(socket, &QSslSocket::sslErrors, &context, [this](const QList<QSslError>& errors) {
            sslErrors = errors;
            wake(false);
        });
        QObject::connect(&timer, &QTimer::timeout, &context, [this] { wake(true); });
    }

    ~Impl()
    {
        // A coroutine still waiting here is never resumed: nothing of this is left to resume into.
        QObject::disconnect(socket, nullptr, &context, nullptr);
        waiter = {};
    }

    // Resumes the waiting coroutine from the event loop rather than from inside a socket
    // signal, so the coroutine may close or reopen the socket freely.
    void wake(bool timedOut)
    {
        if (!waiter)
            return;
        timer.stop();
        *waiterTimedOut = timedOut;
        auto h = std::exchange(waiter, {});
        waiterTimedOut = nullptr;
        QMetaObject::invokeMethod(
            &context, [h] { h.resume(); }, Qt::QueuedConnection);
    }

    // Suspends until something happens on the socket; yields false when the time ran out.
    struct EventWait {
        Impl* d;
        std::chrono::milliseconds limit;
        bool timedOut = false;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            if (d->waiter)
                throw MailError(QStringLiteral("The mail connection is busy."));
            d->waiter = h;
            d->waiterTimedOut = &timedOut;
            d->timer.start(std::max(limit, std::chrono::milliseconds(0)));
        }
        bool await_resume() const noexcept { return !timedOut; }
    };

    EventWait event(std::chrono::milliseconds limit) { return EventWait{this, limit}; }

    // Bytes the server has not taken yet: those in the socket's buffer and those the system
    // still holds for it. A slow reader's progress shows in the system's share long before
    // the socket becomes writable again.
    qint64 untaken() const
    {
        int queued = 0;
#ifndef Q_OS_WIN
        if (::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &queued) != 0)
            queued = 0;
#endif
        // Windows tells no count of a socket's unsent bytes: there what the system took counts
        // as taken.
        return queuedInProcess() + queued;
    }

    // Over TLS the socket encrypts at once and queues the result below itself: that queue counts
    // too, or a long send would pile up in memory ahead of a slow network.
    qint64 queuedInProcess() const { return socket->bytesToWrite() + socket->encryptedBytesToWrite(); }

    void drop()
    {
        ++generation;
        buffer.clear();
        socket->abort();
        wake(false);
    }

    void ensureLive(quint64 gen) const
    {
        if (gen != generation)
            throw MailError(closedText());
    }

    // Moves what the socket holds into the buffer, waiting for it when there is nothing.
    QCoro::Task<> fill(quint64 gen, std::chrono::milliseconds limit, qint64 maxBytes = ReadChunk)
    {
        auto deadline = QDeadlineTimer(within(limit));
        for (;;) {
            ensureLive(gen);
            if (const qint64 available = socket->bytesAvailable(); available > 0) {
                // Read in place: a new array for every chunk costs fresh pages each time.
                const qsizetype had = buffer.size();
                buffer.resize(had + qsizetype(std::min(available, maxBytes)));
                const qint64 got = socket->read(buffer.data() + had, buffer.size() - had);
                buffer.resize(had + qsizetype(std::max<qint64>(got, 0)));
                received += std::max<qint64>(got, 0);
                moved += std::max<qint64>(got, 0);
                co_return;
            }
            if (socket->state() != QAbstractSocket::ConnectedState) {
                drop();
                throw MailError(closedText());
            }
            const auto left = std::chrono::milliseconds(deadline.remainingTime());
            const bool woke = co_await event(left);
            ensureLive(gen);
            if (!woke && socket->bytesAvailable() == 0) {
                drop();
                throw MailError(QStringLiteral("The server did not answer in time."));
            }
        }
    }
};

LineChannel::LineChannel() : d(std::make_unique<Impl>()) {}

LineChannel::~LineChannel() = default;

QCoro::Task<> LineChannel::open(const QString& host, quint16 port)
{
    d->drop();
    const quint64 gen = d->generation;
    d->host = host;
    d->socket->connectToHost(host, port);
    const auto deadline = QDeadlineTimer(d->within(timeouts().connect));
    for (;;) {
        d->ensureLive(gen);
        const auto state = d->socket->state();
        if (state == QAbstractSocket::ConnectedState)
            co_return;
        if (state == QAbstractSocket::UnconnectedState) {
            const QString why = d->socket->errorString();
            d->drop();
            throw MailError(QStringLiteral("Could not connect to %1:%2: %3").arg(host).arg(port).arg(why));
        }
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        const bool woke = co_await d->event(left);
        d->ensureLive(gen);
        if (!woke && d->socket->state() != QAbstractSocket::ConnectedState) {
            d->drop();
            throw MailError(QStringLiteral("Could not connect to %1:%2: the server did not answer in time.").arg(host).arg(port));
        }
    }
}

void LineChannel::prepareTrust(const QString& caFile)
{
    if (!caFile.isEmpty())
        systemCertificates();
}

void LineChannel::close() { d->drop(); }

QCoro::Task<> LineChannel::closeGracefully(std::chrono::milliseconds limit)
{
    const quint64 gen = d->generation;
    if (d->socket->state() == QAbstractSocket::ConnectedState) {
        // Over TLS this sends the close alert first, so the server sees a clean end.
        d->socket->disconnectFromHost();
        const auto deadline = QDeadlineTimer(limit);
        while (d->socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
            const bool woke = co_await d->event(std::chrono::milliseconds(deadline.remainingTime()));
            if (gen != d->generation || !woke)
                break;
        }
    }
    if (gen == d->generation)
        d->drop();
}

bool LineChannel::isOpen() const { return d->socket->state() == QAbstractSocket::ConnectedState; }

bool LineChannel::isEncrypted() const { return isOpen() && d->socket->isEncrypted(); }

QCoro::Task<> LineChannel::startTls(const QString& caFile)
{
    const quint64 gen = d->generation;
    if (!isOpen())
        throw MailError(closedText());
    if (!QSslSocket::supportsSsl()) {
        d->drop();
        throw MailError(QStringLiteral("Encrypted connections (TLS) are not available on this computer."));
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = certificatesIn(caFile);
        if (extra.isEmpty()) {
            d->drop();
            throw MailError(QStringLiteral("Could not read the trusted certificates in %1.").arg(caFile));
        }
        const auto system = systemCertificates();
        const auto deadline = QDeadlineTimer(d->within(timeouts().reply));
        while (!system.isFinished()) {
            if (deadline.hasExpired()) {
                d->drop();
                throw MailError(QStringLiteral("The server did not set up the encrypted connection in time."));
            }
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(std::chrono::milliseconds(2));
            co_await qCoro(pause).waitForTimeout();
            d->ensureLive(gen);
        }
        // Given a list of its own, the socket no longer looks in the system's store by itself.
        conf.setCaCertificates(system.result() + extra);
    }
    // Whatever came in clear before the handshake could have been put there by anyone on the way.
    d->buffer.clear();
    d->socket->skip(d->socket->bytesAvailable());
    d->sslErrors.clear();
    d->socket->setSslConfiguration(conf);
    d->socket->setPeerVerifyName(d->host);
    d->socket->startClientEncryption();
    const auto deadline = QDeadlineTimer(d->within(timeouts().reply));
    for (;;) {
        d->ensureLive(gen);
        if (d->socket->isEncrypted())
            co_return;
        if (d->socket->state() != QAbstractSocket::ConnectedState) {
            QString why;
            if (!d->sslErrors.isEmpty()) {
                QStringList problems;
                for (const QSslError& e : std::as_const(d->sslErrors))
                    problems << e.errorString();
                problems.removeDuplicates();
                why =
                    QStringLiteral("The certificate of %1 is not trusted: %2").arg(d->host, problems.join(QStringLiteral("; ")));
            } else {
                why = QStringLiteral("Could not set up an encrypted connection to %1: %2").arg(d->host, d->socket->errorString());
            }
            d->drop();
            throw MailError(why);
        }
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        const bool woke = co_await d->event(left);
        d->ensureLive(gen);
        if (!woke && !d->socket->isEncrypted()) {
            d->drop();
            throw MailError(QStringLiteral("The server did not set up the encrypted connection in time."));
        }
    }
}

QCoro::Task<> LineChannel::write(const QByteArray& bytes)
{
    const quint64 gen = d->generation;
    queue(bytes);
    // A stall may last `write`; the whole write, what its bytes take at the minimum rate more.
    QElapsedTimer started;
    started.start();
    auto deadline = QDeadlineTimer(timeouts().write);
    qint64 pending = d->untaken();
    while (d->queuedInProcess() > 0) {
        const auto whole = leftOf(started, timeouts().write, bytes.size(), true);
        const auto left = d->within(std::min(std::chrono::milliseconds(deadline.remainingTime()), whole));
        if (left.count() == 0) {
            d->drop();
            throw MailError(QStringLiteral("The server did not take the data in time."));
        }
        const bool woke = co_await d->event(left);
        d->ensureLive(gen);
        if (d->socket->state() != QAbstractSocket::ConnectedState) {
            d->drop();
            throw MailError(closedText());
        }
        const qint64 now = d->untaken();
        if (now < pending)
            deadline = QDeadlineTimer(timeouts().write);  // progress: the bound is on a stall
        else if (!woke) {
            d->drop();
            throw MailError(QStringLiteral("The server did not take the data in time."));
        }
        pending = now;
    }
    d->moved += bytes.size();
}

void LineChannel::queue(const QByteArray& bytes)
{
    if (d->socket->state() != QAbstractSocket::ConnectedState)
        throw MailError(closedText());
    if (d->socket->write(bytes) != bytes.size()) {
        d->drop();
        throw MailError(closedText());
    }
}

QCoro::Task<> LineChannel::writeLine(const QByteArray& line)
{
    checkProtocolText(line, "command");
    co_await write(line + "\r\n");
}

QCoro::Task<QByteArray> LineChannel::readLine() { co_return co_await readLine(timeouts().reply); }

QCoro::Task<QByteArray> LineChannel::readLine(std::chrono::milliseconds limit)
{
    const quint64 gen = d->generation;
    // The bound is on the whole line: a byte now and then does not keep it waiting.
    const auto whole = QDeadlineTimer(limit);
    qsizetype searched = 0;
    for (;;) {
        const qsizetype nl = d->buffer.indexOf('\n', searched);
        if (nl >= 0) {
            if (nl > qsizetype(MaxLineLength) + 1) {
                d->drop();
                throw MailError(QStringLiteral("The server sent a line that is too long."));
            }
            QByteArray line = d->buffer.left(nl);
            d->buffer.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            co_return line;
        }
        if (d->buffer.size() > qsizetype(MaxLineLength) + 1) {
            d->drop();
            throw MailError(QStringLiteral("The server sent a line that is too long."));
        }
        searched = d->buffer.size();
        co_await d->fill(gen, std::chrono::milliseconds(whole.remainingTime()));
    }
}

QCoro::Task<> LineChannel::readMultiline(QIODevice& sink, qint64 maxBytes)
{
    const quint64 gen = d->generation;
    QElapsedTimer started;
    started.start();
    const qint64 receivedBefore = d->received;
    bool atLineStart = true;
    bool lastWasCR = false;  // the last byte handed to the sink, across chunks
    qint64 total = 0;
    QString storeFailure;
    QByteArray out;
    for (;;) {
        QByteArray& buf = d->buffer;
        const qsizetype size = buf.size();
        qsizetype pos = 0;
        bool done = false;
        out.resize(0);  // keeps its memory for the next chunk
        // Copies buf[from, to) to out, turning a bare "\n" into "\r\n".
        auto copyOut = [&](qsizetype from, qsizetype to) {
            if (to <= from)
                return;
            const bool endsLine = buf.at(to - 1) == '\n';
            if (endsLine) {
                const bool crBefore = (to - 1 > from) ? buf.at(to - 2) == '\r' : lastWasCR;
                out.append(buf.constData() + from, to - 1 - from);
                out.append(crBefore ? "\n" : "\r\n");
                lastWasCR = false;
            } else {
                out.append(buf.constData() + from, to - from);
                lastWasCR = buf.at(to - 1) == '\r';
            }
        };
        while (pos < size) {
            if (atLineStart && buf.at(pos) == '.') {
                // Need the bytes after the dot to tell the end mark from a stuffed dot.
                if (pos + 1 >= size)
                    break;
                if (buf.at(pos + 1) == '\n') {
                    pos += 2;
                    done = true;
                    break;
                }
                if (buf.at(pos + 1) == '\r') {
                    if (pos + 2 >= size)
                        break;
                    if (buf.at(pos + 2) == '\n') {
                        pos += 3;
                        done = true;
                        break;
                    }
                }
                ++pos;  // a stuffed dot
            }
            atLineStart = false;
            const qsizetype nl = buf.indexOf('\n', pos);
            if (nl < 0) {
                copyOut(pos, size);
                pos = size;
                break;
            }
            copyOut(pos, nl + 1);
            pos = nl + 1;
            atLineStart = true;
        }
        buf.remove(0, pos);
        total += out.size();
        if (total > maxBytes) {
            d->drop();
            throw TooLargeError(QStringLiteral("The server's reply is too large."));
        }
        // A refusing sink gets nothing more, but the reply is read to its end: the conversation
        // stays in step and the connection usable.
        if (!out.isEmpty() && storeFailure.isEmpty() && sink.write(out) != out.size())
            storeFailure = sink.errorString();
        if (done) {
            if (!storeFailure.isEmpty())
                throw StoreFailedError(QStringLiteral("Could not store the server's reply: %1").arg(storeFailure));
            co_return;
        }
        // Silence may last `reply`; the whole reply only as long as its bytes keep the pace.
        const auto paced = leftOf(started, timeouts().reply, d->received - receivedBefore, true);
        co_await d->fill(gen, atLeastZero(std::min(timeouts().reply, paced)));
    }
}

LineChannel::OperationBound LineChannel::bound(std::chrono::milliseconds base, bool paced)
{
    Operation& op = *d->operation;
    if (op.depth++ == 0) {
        op.started.start();
        op.base = base;
        op.paced = paced;
        op.movedAtStart = d->moved;
    }
    return OperationBound(d->operation);
}

LineChannel::OperationBound::~OperationBound() { --operation_->depth; }

QString LineChannel::localHostName() const
{
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

void checkProtocolText(const QByteArray& value, const char* what)
{
    if (breaksLine(value))
        throw MailError(QStringLiteral("The %1 must not contain line breaks or NUL characters.").arg(QString::fromUtf8(what)));
}

QString serverText(const QByteArray& bytes)
{
    constexpr qsizetype Max = 200;
    QString text = QString::fromUtf8(bytes.left(4 * Max + 4)).trimmed();
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    if (text.size() > Max)
        text = text.left(Max) + QStringLiteral("…");
    return text;
}

}  // namespace zarvo::mail
