#pragma once

// Shared pieces of the fuzz targets: one Qt application, a private temporary folder, a
// coroutine runner that survives exceptions, and a loopback server that plays the fuzz input.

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
    const char* base = QDir(QStringLiteral("/dev/shm")).exists() ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/zarvo-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    setenv("TMPDIR", pattern.c_str(), 1);
    dir = QString::fromStdString(pattern);
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return dir;
}

// Files left in the private temporary folder (a leak of received attachment files).
inline int tempFileCount()
{
    return int(QDir(setUp()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size());
}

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

// Accepts one connection at a time and sends it the whole script at once, reading whatever the
// client writes. When the client has gone quiet (a few turns of the event loop with nothing to
// read, nothing to write and nothing received: it waits for a reply the script does not hold),
// the server closes, so the client ends at once instead of waiting out its time-out. Closing
// earlier would cut a conversation short: Qt drops a socket on the peer's end of data even
// while its owner still has commands to send.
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
                s->write(script_);
                quiet_ = 0;
                idle_.start();
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    void setScript(const QByteArray& script) { script_ = script; }
    void endConnection()
    {
        idle_.stop();
        if (current_)
            current_->abort();
    }

private:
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
        if (++quiet_ > 20) {
            idle_.stop();
            current_->disconnectFromHost();
        }
    }

    QTcpServer server_;
    QPointer<QTcpSocket> current_;
    QByteArray script_;
    QTimer idle_;
    int quiet_ = 0;
};

}  // namespace zarvo::fuzz
