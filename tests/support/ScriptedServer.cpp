/*
 * The methods of the script queue steps, and advance() plays them as a state machine that is
 * entered again whenever something may let it go on: a step added, a connection, bytes read, a
 * disconnect, the end of a pause. Connections wait in pending_ until a step needs one; the bytes
 * of the current one gather in received_, and each expectation cuts its part from the front. The
 * first failure is kept in problem_ and skips the rest of the script. All of it runs on the
 * owner's event loop, so a client in the same thread must let that loop turn.
 */
#include "support/ScriptedServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

namespace zarvo::test {

// The limit counts bytes of input, not characters shown: 250 bytes with max 200 give the first
// 200, escaped where needed, then "... (250 bytes)".
QString printable(const QByteArray& bytes, int max)
{
    QString out;
    for (qsizetype i = 0; i < bytes.size() && i < max; ++i) {
        // Unsigned, since a signed char from 0x80 up would be negative and pass for a control
        // character below 0x20.
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c == '\r')
            out += QStringLiteral("\\r");
        else if (c == '\n')
            out += QStringLiteral("\\n");
        else if (c < 0x20 || c == 0x7f)
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(char(c));
    }
    if (bytes.size() > max)
        out += QStringLiteral("... (%1 bytes)").arg(bytes.size());
    return QLatin1Char('"') + out + QLatin1Char('"');
}

ScriptedServer::ScriptedServer(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedServer::onNewConnection);
    // Port 0 lets the system pick a free port, so servers running side by side do not collide. A
    // failure to listen is kept for finish() to report.
    if (!server_.listen(QHostAddress::LocalHost, 0))
        problem_ = QStringLiteral("cannot listen: %1").arg(server_.errorString());
}

ScriptedServer::~ScriptedServer()
{
    // A socket may already be gone, hence the null checks. abort() drops a connection at once and
    // may raise disconnected, whose handler still finds the members alive here.
    for (auto& s : pending_)
        if (s)
            s->abort();
    if (current_)
        current_->abort();
}

ScriptedServer& ScriptedServer::add(Kind kind, const QByteArray& bytes)
{
    steps_.append(Step{kind, bytes});
    // Tried at once, so a step added while a client is already connected or waiting takes effect
    // without another socket signal.
    advance();
    return *this;
}

void ScriptedServer::Listener::incomingConnection(qintptr descriptor)
{
    // QTcpServer's own version would make plain QTcpSockets, which cannot turn to TLS midway; the
    // cast in the StartTls step relies on this one.
    auto* socket = new QSslSocket(this);
    if (socket->setSocketDescriptor(descriptor))
        addPendingConnection(socket);
    else
        delete socket;
}

ScriptedServer& ScriptedServer::startTls(const QString& certFolder, const QString& certName)
{
    // The step carries the path without its ending: folder "certs" and name "server" give
    // "certs/server", to which advance() adds ".pem" and ".key".
    return add(Kind::StartTls, (certFolder + QLatin1Char('/') + certName).toUtf8());
}

ScriptedServer& ScriptedServer::cServer(const QByteArray& bytes) { return add(Kind::Send, bytes); }

ScriptedServer& ScriptedServer::cClient(const QByteArray& bytes) { return add(Kind::Expect, bytes); }

ScriptedServer& ScriptedServer::cClientAlone(const QByteArray& bytes) { return add(Kind::ExpectAlone, bytes); }

ScriptedServer& ScriptedServer::cClientUntil(const QByteArray& terminator) { return add(Kind::ExpectUntil, terminator); }

ScriptedServer& ScriptedServer::close() { return add(Kind::Close); }

ScriptedServer& ScriptedServer::expectClosed() { return add(Kind::ExpectClosed); }

ScriptedServer& ScriptedServer::stall() { return add(Kind::Stall); }

// The delay travels as text in the step's bytes: pause(50) stores "50", which advance() turns back
// into a number.
ScriptedServer& ScriptedServer::pause(int ms) { return add(Kind::Pause, QByteArray::number(ms)); }

ScriptedServer& ScriptedServer::forgetReceived() { return add(Kind::Forget); }

void ScriptedServer::onNewConnection()
{
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        ++connections_;
        s->setParent(this);
        QPointer<QTcpSocket> guarded(s);
        // Only the current connection is read. What a waiting one sends stays in its socket until
        // advance() takes that connection up.
        connect(s, &QTcpSocket::readyRead, this, [this, guarded] {
            if (guarded == current_)
                readCurrent();
        });
        // A disconnect can fulfil expectClosed(), or show that awaited bytes will never come, so
        // the current step is looked at again.
        connect(s, &QTcpSocket::disconnected, this, [this, guarded] {
            if (guarded == current_)
                advance();
        });
        pending_.append(guarded);
    }
    advance();
}

void ScriptedServer::readCurrent()
{
    if (!current_)
        return;
    const QByteArray bytes = current_->readAll();
    // Past the end of the script the bytes are kept for finish() to report; during a stall they
    // are read and dropped.
    if (scriptDone() || stalled_) {
        if (!stalled_)
            extra_ += bytes;
        return;
    }
    // TCP may split a command, "CAPA\r\n" arriving as "CA" and "PA\r\n", so bytes are gathered
    // before they are matched. During a pause they gather too, while advance() returns without
    // acting.
    received_ += bytes;
    advance();
}

void ScriptedServer::fail(const QString& text)
{
    // Only the first problem is kept, as later ones may just follow from it.
    if (problem_.isEmpty())
        problem_ = text;
    // abort() may raise disconnected, which calls advance() again; advancing_ is set while this
    // runs, so that call returns at once.
    if (current_)
        current_->abort();
    current_ = nullptr;
    // Moving to the end stops the script, and scriptDone() is then true after a failure too;
    // finish() therefore looks at problem_ first.
    next_ = steps_.size();
}

QString ScriptedServer::describeStep(qsizetype index) const
{
    const Step& s = steps_.at(index);
    switch (s.kind) {
    case Kind::Send:
        return QStringLiteral("step %1: server sends %2").arg(index + 1).arg(printable(s.bytes));
    case Kind::Expect:
        return QStringLiteral("step %1: client sends %2").arg(index + 1).arg(printable(s.bytes));
    case Kind::ExpectAlone:
        return QStringLiteral("step %1: client sends %2 and waits").arg(index + 1).arg(printable(s.bytes));
    case Kind::ExpectUntil:
        return QStringLiteral("step %1: client sends up to %2").arg(index + 1).arg(printable(s.bytes));
    case Kind::Close:
        return QStringLiteral("step %1: server closes").arg(index + 1);
    case Kind::ExpectClosed:
        return QStringLiteral("step %1: client closes").arg(index + 1);
    case Kind::Stall:
        return QStringLiteral("step %1: server stalls").arg(index + 1);
    case Kind::Pause:
        return QStringLiteral("step %1: server pauses").arg(index + 1);
    case Kind::StartTls:
        return QStringLiteral("step %1: server starts TLS with %2").arg(index + 1).arg(printable(s.bytes));
    case Kind::Forget:
        return QStringLiteral("step %1: server forgets what it received").arg(index + 1);
    }
    return {};
}

// Plays steps until one has to wait. Leaving the loop without moving next_ means that the same
// step is tried again at the next event, so a waiting step must not have changed anything yet.
void ScriptedServer::advance()
{
    if (advancing_)
        return;  // a socket signal raised while we act on the script
    advancing_ = true;
    while (!stalled_ && !pausing_ && next_ < steps_.size()) {
        if (!current_) {
            while (!pending_.isEmpty() && !pending_.first())
                pending_.removeFirst();
            if (pending_.isEmpty())
                break;  // the step waits for the client's next connection
            // A new connection starts with an empty buffer. Its earlier readyRead was ignored, so
            // what it has sent so far is fetched here, even if the client has left since.
            current_ = pending_.takeFirst();
            received_.clear();
            received_ += current_->readAll();
        }
        const Step& step = steps_.at(next_);
        const bool clientGone = current_->state() != QAbstractSocket::ConnectedState;
        if (step.kind == Kind::Send) {
            if (clientGone) {
                fail(QStringLiteral("the client closed the connection before %1").arg(describeStep(next_)));
                break;
            }
            current_->write(step.bytes);
            ++next_;
        } else if (step.kind == Kind::Expect || step.kind == Kind::ExpectAlone) {
            // Comparing the common length finds a wrong byte without waiting for the rest. With
            // "CAPA\r\n" expected, "CA" waits for more, while "CAX" fails at once because its
            // first three bytes differ from "CAP".
            const qsizetype n = std::min(received_.size(), step.bytes.size());
            if (received_.left(n) != step.bytes.left(n)) {
                fail(QStringLiteral("%1, but it sent %2").arg(describeStep(next_), printable(received_)));
                break;
            }
            if (received_.size() < step.bytes.size()) {
                if (clientGone)
                    fail(QStringLiteral("the client closed the connection before %1; it sent %2")
                             .arg(describeStep(next_), printable(received_)));
                break;
            }
            // Only the matched bytes go. If "NOOP\r\n" is expected and "NOOP\r\nQUIT\r\n" has
            // come, "QUIT\r\n" stays: Expect leaves it to the next step, ExpectAlone fails on it.
            received_.remove(0, step.bytes.size());
            if (step.kind == Kind::ExpectAlone && !received_.isEmpty()) {
                fail(QStringLiteral("%1, but it sent %2 before the answer").arg(describeStep(next_), printable(received_)));
                break;
            }
            ++next_;
        } else if (step.kind == Kind::ExpectUntil) {
            // The whole buffer is searched each time, since the terminator may be split between
            // two reads.
            const qsizetype at = received_.indexOf(step.bytes);
            if (at < 0) {
                if (clientGone)
                    fail(QStringLiteral("the client closed the connection before %1").arg(describeStep(next_)));
                break;
            }
            // With the terminator "\r\n.\r\n" and "Hi\r\n.\r\nQUIT\r\n" received, at is 2 and 2 +
            // 5 = 7 bytes are captured, leaving "QUIT\r\n" for the next step.
            captured_.append(received_.left(at + step.bytes.size()));
            received_.remove(0, at + step.bytes.size());
            ++next_;
        } else if (step.kind == Kind::Close) {
            if (!received_.isEmpty()) {
                fail(QStringLiteral("before %1 the client sent unexpected %2").arg(describeStep(next_), printable(received_)));
                break;
            }
            current_->disconnectFromHost();  // sends what is queued first
            // The socket lives on as a child of this object and can still send its queue, but its
            // signals no longer move the script; the next step takes another connection.
            current_ = nullptr;
            ++next_;
        } else if (step.kind == Kind::ExpectClosed) {
            if (!received_.isEmpty()) {
                fail(QStringLiteral("%1, but it sent %2").arg(describeStep(next_), printable(received_)));
                break;
            }
            if (!clientGone)
                break;
            current_ = nullptr;
            ++next_;
        } else if (step.kind == Kind::StartTls) {
            // Bytes already read left the client before the server began TLS, so they cannot count
            // for a step that comes after it.
            if (!received_.isEmpty()) {
                fail(QStringLiteral("before %1 the client sent unexpected %2").arg(describeStep(next_), printable(received_)));
                break;
            }
            auto* tls = qobject_cast<QSslSocket*>(current_.data());
            const QString base = QString::fromUtf8(step.bytes);
            QFile keyFile(base + QStringLiteral(".key"));
            const QList<QSslCertificate> chain = QSslCertificate::fromPath(base + QStringLiteral(".pem"));
            // A file that cannot be opened gives empty data and so a null key, which the check
            // below catches together with an unreadable certificate. The key must be an elliptic
            // curve one.
            const QSslKey key(keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll() : QByteArray(), QSsl::Ec);
            if (!tls || chain.isEmpty() || key.isNull()) {
                fail(QStringLiteral("%1: the certificate or key cannot be read").arg(describeStep(next_)));
                break;
            }
            tls->setLocalCertificateChain(chain);
            tls->setPrivateKey(key);
            tls->setPeerVerifyMode(QSslSocket::VerifyNone);
            // Only begins the handshake, which goes on in the event loop while the script moves to
            // its next step.
            tls->startServerEncryption();
            ++next_;
        } else if (step.kind == Kind::Forget) {
            // Drops both what was read and what still waits in the socket; bytes that arrive later
            // count again.
            current_->readAll();
            received_.clear();
            ++next_;
        } else if (step.kind == Kind::Pause) {
            pausing_ = true;
            ++next_;
            QTimer::singleShot(step.bytes.toInt(), this, [this] {
                pausing_ = false;
                // readCurrent() returns early when there is no connection, so advance() is called
                // as well to let the script go on.
                readCurrent();
                advance();
            });
        } else {
            // Nothing resets this, so steps after a stall are never played; a script that ends
            // with the stall counts as done.
            stalled_ = true;
            ++next_;
        }
    }
    // Bytes that came together with the last expected ones: after a final "QUIT\r\n", a buffer of
    // "QUIT\r\nX" leaves "X", which finish() reports.
    if (scriptDone() && !stalled_ && current_ && !received_.isEmpty()) {
        extra_ += received_;
        received_.clear();
    }
    advancing_ = false;
}

QString ScriptedServer::finish(int settleMs)
{
    QDeadlineTimer settle(settleMs);
    // processEvents() may return as soon as nothing is pending, so it is called until the whole
    // time has passed.
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(settle.remainingTime()));
    if (!problem_.isEmpty())
        return problem_;
    if (!scriptDone())
        return QStringLiteral("the conversation stopped before %1; the client sent %2")
            .arg(describeStep(next_), printable(received_));
    if (!extra_.isEmpty())
        return QStringLiteral("after the script the client sent %1").arg(printable(extra_));
    return {};
}

}  // namespace zarvo::test
