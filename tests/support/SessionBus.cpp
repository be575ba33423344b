/*
 * The constructor writes a bus configuration, starts dbus-daemon on it and waits for its socket.
 * Only then does address_ get its value, so isRunning() is true only after every step has worked;
 * an earlier exit leaves the reason in error_. Services are files in the daemon's folder, and each
 * change is followed by reload(), which speaks to the daemon over a connection of its own. The
 * destructor ends the daemon before the temporary folder goes.
 */
#include "support/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace zarvo::test {

namespace {

// A connection name of its own keeps these calls apart from the session bus connection that the
// program under test uses.
const QString AdminConnection = QStringLiteral("zarvo-test-bus-admin");
constexpr int StartMs = 10000;

// Replaces a file that exists, and counts a short write as a failure. The permissions come last,
// which is how a service's script becomes executable.
bool writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return f.setPermissions(permissions);
}

}  // namespace

SessionBus::SessionBus()
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString socket = dir_.filePath(QStringLiteral("bus"));
    const QString services = dir_.filePath(QStringLiteral("services"));
    // No <standard_session_servicedirs/>: only the test's folder. A start may take as long as
    // on a desktop's bus (two minutes), so that what the program does meanwhile shows.
    const QByteArray config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:path="
                              + socket.toUtf8() + "</listen><auth>EXTERNAL</auth><servicedir>" + services.toUtf8()
                              + "</servicedir><limit name=\"service_start_timeout\">120000</limit>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const QString configFile = dir_.filePath(QStringLiteral("bus.conf"));
    if (!QDir().mkpath(services) || !writeFile(configFile, config, QFile::ReadOwner | QFile::WriteOwner)) {
        error_ = QStringLiteral("cannot write %1").arg(configFile);
        return;
    }
    // The daemon and the services it starts write to a log of their own, never to the test's output.
    daemon_.setStandardInputFile(QProcess::nullDevice());
    daemon_.setStandardOutputFile(dir_.filePath(QStringLiteral("bus.log")));
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // With --nofork the daemon stays the direct child of this process, so state() and terminate()
    // act on the daemon itself.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configFile, QStringLiteral("--nofork")});
    if (!daemon_.waitForStarted(StartMs)) {
        error_ = QStringLiteral("dbus-daemon did not start: %1").arg(daemon_.errorString());
        return;
    }
    const QString address = QStringLiteral("unix:path=") + socket;
    const QDeadlineTimer deadline(StartMs);
    // A started process does not listen yet: its socket file appears only once it has got that
    // far. It is looked for every 10 ms, for at most StartMs.
    while (!QFileInfo::exists(socket) && !deadline.hasExpired() && daemon_.state() == QProcess::Running)
        QThread::msleep(10);
    if (!QFileInfo::exists(socket)) {
        error_ = QStringLiteral("dbus-daemon made no socket (see %1)").arg(dir_.filePath(QStringLiteral("bus.log")));
        return;
    }
    // Set last, since isRunning() goes by it. The variable reaches this process and the children
    // it starts from now on.
    address_ = address;
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

SessionBus::~SessionBus()
{
    // Closed while the daemon still runs, so that the connection does not lose its bus first.
    if (isRunning())
        QDBusConnection::disconnectFromBus(AdminConnection);
    if (daemon_.state() != QProcess::NotRunning) {
        // Asks the daemon to end and gives it 5 seconds before killing it. The second wait lets
        // the process be gone before the QProcess is destroyed.
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
}

bool SessionBus::addService(const QString& name, const QByteArray& script)
{
    // For "org.example.Notes" this gives org.example.Notes.sh in the test's folder and
    // services/org.example.Notes.service. The script is written first, so the service file never
    // names one that is not there yet.
    const QString exec = dir_.filePath(name + QStringLiteral(".sh"));
    if (!writeFile(exec, "#!/bin/sh\n" + script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    const QByteArray service = "[D-BUS Service]\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + "\n";
    if (!writeFile(dir_.filePath(QStringLiteral("services/") + name + QStringLiteral(".service")), service,
                   QFile::ReadOwner | QFile::WriteOwner))
        return false;
    return reload();
}

bool SessionBus::removeService(const QString& name)
{
    // The result tells only whether the bus has reloaded; a name that had no file is no error. The
    // script stays, and a service already started is not ended here.
    QFile::remove(dir_.filePath(QStringLiteral("services/") + name + QStringLiteral(".service")));
    return reload();
}

// The daemon answers ReloadConfig once it has read its service folder again.
bool SessionBus::reload()
{
    // Opened at the first call; later calls get the same connection back by its name.
    QDBusConnection bus = QDBusConnection::connectToBus(address_, AdminConnection);
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")),
                 QDBus::Block, StartMs);
    // An error reply or a time-out is another type of message, so both give false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace zarvo::test
