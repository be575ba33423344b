/*
 * Lets a second start of the program hand over to the first through a local socket. Both sides
 * must build the same name with serverNameFor. A start calls signalRunning first, as a client, and
 * goes on to listen when that returns false, because listen may remove a socket file it finds
 * under the name. From then on each request line that arrives becomes a showRequested signal.
 */
#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace zarvo::app {

namespace {
constexpr int WaitMs = 2000;
const QByteArray ShowRequest = "show\n";
}  // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent) : QObject(parent), name_(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverNameFor(const QString& programDir)
{
    // cleanPath makes "/opt/zarvo/" and "/opt/zarvo" give the same hash. Sixteen hex digits, 64
    // bits of it, keep the name short, as the path of a Unix socket has a small length limit.
    const QByteArray folder =
        QCryptographicHash::hash(QDir::cleanPath(programDir).toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    QString user;
#ifdef Q_OS_UNIX
    user = QString::number(getuid());
#else
    user = QDir::home().dirName();
#endif
    const QString name = QStringLiteral("zarvo-live-%1-%2").arg(user, QString::fromLatin1(folder));
    // The runtime folder is the user's own (mode 0700): nobody else can take the name.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + QLatin1Char('/') + name;
}

bool SingleInstance::signalRunning()
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(WaitMs))
        return false;
    socket.write(ShowRequest);
    // Sends the bytes without needing an event loop. True means they were written, not that the
    // other program has acted on them. With the connect above, a call can block for up to two
    // waits, 4 seconds.
    const bool sent = socket.waitForBytesWritten(WaitMs);
    socket.disconnectFromServer();
    return sent;
}

bool SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // A request that arrives in pieces stays in the buffer until its "\n" is there;
                // several in one go are each answered.
                while (peer->canReadLine()) {
                    if (peer->readLine() == ShowRequest)
                        emit showRequested();
                }
                // Anything longer than a request is not one of ours.
                if (peer->bytesAvailable() > 64)
                    peer->abort();
            });
        }
    });
    if (server_->listen(name_))
        return true;
    // Nobody answered signalRunning, so a socket file in the way is stale.
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(name_);
        return server_->listen(name_);
    }
    return false;
}

}  // namespace zarvo::app
