#include "app/SingleInstance.h"

#include "desktop/StorePaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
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

// The other end of the connection runs as this user (on Linux, as the kernel tells it).
bool peerIsSameUser(const QLocalSocket& socket)
{
#ifdef Q_OS_LINUX
    ucred peer{};
    socklen_t size = sizeof(peer);
    const auto fd = int(socket.socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
#else
    // Windows: the pipe is open to this user only (UserAccessOption).
    Q_UNUSED(socket);
    return true;
#endif
}
}  // namespace

bool SingleInstance::isPrivateFolder(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
#else
    // Windows: the folders of a user's profile are closed to other users.
    return QFileInfo(path).isDir();
#endif
}

SingleInstance::LauncherTokens SingleInstance::launcherTokens()
{
    const auto read = [](const char* name) {
        const QByteArray token = qgetenv(name);
        return plausibleToken(token) ? QString::fromLatin1(token) : QString();
    };
    return {read("XDG_ACTIVATION_TOKEN"), read("DESKTOP_STARTUP_ID")};
}

QString SingleInstance::LauncherTokens::forPlatform(const QString& platformName) const
{
    if (platformName.startsWith(QLatin1String("wayland")))
        return wayland;
    if (platformName == QLatin1String("xcb"))
        return x11;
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
#ifdef Q_OS_UNIX
    // Read directly: Qt's own fallback for a missing runtime folder is /tmp/runtime-<user>, which
    // anyone may have made first, and failing that /tmp itself.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return QDir::cleanPath(runtime) + QLatin1Char('/') + name;
    const QString data = QDir::cleanPath(desktop::userDataFolder(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath()));
    QDir().mkpath(QFileInfo(data).path());
    ::mkdir(QFile::encodeName(data).constData(), 0700);
    if (isPrivateFolder(data))
        return data + QLatin1Char('/') + name;
    return {};
#else
    return name;
#endif
}

bool SingleInstance::signalRunning(const QString& activationToken)
{
    if (name_.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(WaitMs))
        return false;
    // Another user's listener is not this program running: it hears nothing, and this start goes on.
    if (!peerIsSameUser(socket))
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
    if (name_.isEmpty())
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (!peerIsSameUser(*peer)) {
                peer->abort();
                continue;
            }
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
