#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace zarvo::app {

namespace {
constexpr int WaitMs = 2000;
constexpr int MaxToken = 256;  // the compositors' tokens are 32 to 64 characters
const QByteArray ShowRequest = "show";

// Printable ASCII without spaces, as every launcher's token is; anything else is dropped.
bool plausibleToken(const QByteArray& token)
{
    if (token.isEmpty() || token.size() > MaxToken)
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}
}  // namespace

QString SingleInstance::launcherToken()
{
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (plausibleToken(token))
            return QString::fromLatin1(token);
    }
    return {};
}

SingleInstance::SingleInstance(QString serverName, QObject* parent) : QObject(parent), name_(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverNameFor(const QString& programDir)
{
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

bool SingleInstance::signalRunning(const QString& activationToken)
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(WaitMs))
        return false;
#ifdef Q_OS_WIN
    // Windows lets only the foreground process hand the foreground on: this start has it (the
    // user just started it), so it lets the running instance bring its window up.
    ::AllowSetForegroundWindow(ASFW_ANY);
#endif
    QByteArray request = ShowRequest;
    if (const QByteArray token = activationToken.toLatin1();
        plausibleToken(token) && activationToken == QString::fromLatin1(token))
        request += ' ' + token;
    socket.write(request + '\n');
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
                while (peer->canReadLine()) {
                    // "show", or "show <token>" from a second start that was given one.
                    const QByteArray line = peer->readLine().chopped(1);
                    const qsizetype space = line.indexOf(' ');
                    const QByteArray word = space < 0 ? line : line.left(space);
                    const QByteArray token = space < 0 ? QByteArray() : line.mid(space + 1);
                    if (word == ShowRequest && (token.isEmpty() || plausibleToken(token)))
                        emit showRequested(QString::fromLatin1(token));
                }
                // Anything longer than a request is not one of ours.
                if (peer->bytesAvailable() > MaxToken + 16)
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
