#pragma once

// Shared pieces of the fuzz targets: one Qt application, a private temporary folder, a
// coroutine runner that survives exceptions, and a loopback server that plays the fuzz input.

#include "FuzzBasics.h"
#include "mail/Timeouts.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace zarvo::fuzz {

// A Qt application for the targets that need the event loop, and TMPDIR pointed at a private
// folder (on tmpfs when there is one) so temporary files can be counted and fsync costs nothing.
inline QString setUp()
{
    static QString dir;
    if (!dir.isEmpty())
        return dir;
    const std::string folder = privateFolder("zarvo-fuzz").string();
    setenv("TMPDIR", folder.c_str(), 1);
    dir = QString::fromStdString(folder);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return dir;
}

// Files left in the private temporary folder (a leak of received attachment files).
inline int tempFileCount() { return int(QDir(setUp()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size()); }

// Runs a task to its end; an exception inside it comes back as the text of what() (empty: none).
template <typename T>
std::string run(QCoro::Task<T>&& task)
{
    std::string error;
    auto wrapper = [](QCoro::Task<T> t, std::string& err) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (const std::exception& e) {
            err = e.what();
            if (err.empty())
                err = "?";
            if (std::getenv("ZARVO_FUZZ_VERBOSE"))
                std::fprintf(stderr, "failure: %s\n", err.c_str());
        }
    };
    QCoro::waitFor(wrapper(std::move(task), error));
    return error;
}

// Accepts one connection at a time and plays the script to it, reading whatever the client
// writes. The script goes out whole, or in small pieces each sent once the client has gone quiet
// (so replies arrive split at every kind of place). When the script is out and the client has
// gone quiet (a few turns of the event loop with nothing to read, nothing to write and nothing
// received: it waits for a reply the script does not hold), the server closes, so the client
// ends at once instead of waiting out its time-out. Closing earlier would cut a conversation
// short: Qt drops a socket on the peer's end of data even while its owner still has commands
// to send.
class ReplayServer : public QObject {
public:
    ReplayServer()
    {
        if (!server_.listen(QHostAddress::LocalHost, 0))
            std::abort();
        idle_.setInterval(0);
        connect(&idle_, &QTimer::timeout, this, [this] { tick(); });
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                if (current_)
                    current_->abort();
                current_ = s;
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    quiet_ = 0;
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                sent_ = 0;
                sendMore();
                idle_.start();
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // piece 0: the whole script at once.
    void setScript(const QByteArray& script, qsizetype piece = 0)
    {
        script_ = script;
        piece_ = piece > 0 ? piece : script.size();
    }
    void endConnection()
    {
        idle_.stop();
        if (current_)
            current_->abort();
    }

private:
    void sendMore()
    {
        const QByteArray next = script_.mid(sent_, piece_);
        sent_ += next.size();
        if (!next.isEmpty())
            current_->write(next);
        quiet_ = 0;
    }

    void tick()
    {
        if (!current_) {
            idle_.stop();
            return;
        }
        if (current_->bytesToWrite() > 0 || current_->bytesAvailable() > 0) {
            quiet_ = 0;
            return;
        }
        ++quiet_;
        if (sent_ < script_.size()) {
            if (quiet_ > 2)
                sendMore();
        } else if (quiet_ > 20) {
            if (std::getenv("ZARVO_FUZZ_VERBOSE"))
                std::fprintf(stderr, "server closes after %lld bytes\n", qlonglong(sent_));
            idle_.stop();
            current_->disconnectFromHost();
        }
    }

    QTcpServer server_;
    QPointer<QTcpSocket> current_;
    QByteArray script_;
    qsizetype piece_ = 0;
    qsizetype sent_ = 0;
    QTimer idle_;
    int quiet_ = 0;
};

// The first byte of an input chooses how the server splits its script: even, all at once;
// odd, pieces of 1 to 128 bytes.
inline qsizetype pieceSize(const uint8_t* bytes, size_t size)
{
    if (size == 0 || bytes[0] % 2 == 0)
        return 0;
    return 1 + (bytes[0] >> 1);
}

// One server for the whole run, with short waits, replaying this input as the server's side of
// the conversation (its first byte chooses the piece size).
inline ReplayServer& serveInput(const uint8_t* bytes, size_t size)
{
    static ReplayServer* server = [] {
        mail::timeouts() =
            mail::Timeouts{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
        return new ReplayServer;
    }();
    const qsizetype piece = pieceSize(bytes, size);
    if (size > 0) {
        ++bytes;
        --size;
    }
    server->setScript(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)), piece);
    return *server;
}

}  // namespace zarvo::fuzz
