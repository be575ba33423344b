/*
 * Plays a scripted server to one TCP client on the loopback address. The chained calls append
 * steps to a list, and advance() works through them in order, sending bytes, waiting for a line,
 * streaming generated data or closing. It stops where a step must wait, and is called again when a
 * step is added, a client connects, data arrives or written bytes drain. Steps may therefore be
 * queued before or after the client connects.
 */
#include "StreamServer.h"

#include <QHostAddress>

namespace zarvo::test {

namespace {
constexpr qint64 Chunk = 256 * 1024;
constexpr qint64 Queued = 1024 * 1024;  // written ahead of the client, at most
}  // namespace

StreamServer::StreamServer()
{
    // Port 0 lets the system pick a free port.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            if (socket_) {
                s->abort();  // one client at a time
                s->deleteLater();
                continue;
            }
            socket_ = s;
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this] {
                received_ += socket_->readAll();
                if (received_.size() > 1024 * 1024)
                    received_ = received_.right(1024);  // only lines matter, not what they say
                advance();
            });
            connect(s, &QTcpSocket::bytesWritten, this, [this] { advance(); });
            connect(s, &QTcpSocket::disconnected, this, [this] { clientClosed_ = true; });
            advance();
        }
    });
}

StreamServer& StreamServer::add(Step step)
{
    steps_.append(std::move(step));
    advance();
    return *this;
}

StreamServer& StreamServer::send(const QByteArray& bytes) { return add({Kind::Send, bytes, 0, {}}); }

StreamServer& StreamServer::line() { return add({Kind::Line, {}, 0, {}}); }

StreamServer& StreamServer::stream(qint64 total, Generator generator)
{
    return add({Kind::Stream, {}, total, std::move(generator)});
}

StreamServer& StreamServer::repeat(const QByteArray& unit, qint64 total)
{
    return stream(total, [unit](qint64 offset, qint64 max, QByteArray& out) {
        out.clear();
        // Resumes inside the unit where the last chunk stopped: with a 3-byte unit, offset 262144
        // starts at byte 1. The unit must not be empty.
        qint64 at = offset % unit.size();
        while (out.size() < max) {
            const qint64 n = std::min<qint64>(unit.size() - at, max - out.size());
            out.append(unit.constData() + at, n);
            at = 0;
        }
    });
}

StreamServer& StreamServer::close() { return add({Kind::Close, {}, 0, {}}); }

void StreamServer::advance()
{
    // Socket signals can call back in here while the loop runs; the flag keeps a step from being
    // run twice.
    if (advancing_ || !socket_)
        return;
    advancing_ = true;
    while (next_ < steps_.size() && socket_ && socket_->state() == QAbstractSocket::ConnectedState) {
        Step& step = steps_[next_];
        if (step.kind == Kind::Send) {
            socket_->write(step.bytes);
            ++next_;
        } else if (step.kind == Kind::Line) {
            const qsizetype nl = received_.indexOf('\n');
            if (nl < 0)
                break;
            // Bytes after the newline stay for the next Line step.
            received_.remove(0, nl + 1);
            ++next_;
        } else if (step.kind == Kind::Stream) {
            // Waits for bytesWritten to resume, so a huge stream never sits whole in memory.
            if (socket_->bytesToWrite() > Queued)
                break;
            QByteArray chunk;
            const qint64 max = std::min(Chunk, step.total - offset_);
            if (max > 0)
                step.generator(offset_, max, chunk);
            // A total of 600 KiB goes out as 256, 256 and 88 KiB; then max is 0 and the step ends.
            // A generator can end it sooner by leaving the chunk empty.
            if (chunk.isEmpty()) {
                offset_ = 0;
                ++next_;
                continue;
            }
            socket_->write(chunk);
            offset_ += chunk.size();
            streamed_ += chunk.size();
        } else {
            // Pending bytes are still sent, but the state leaves ConnectedState, so later steps
            // don't run.
            socket_->disconnectFromHost();
            ++next_;
        }
    }
    advancing_ = false;
}

}  // namespace zarvo::test
