#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zarvo::test {

// A D-Bus session bus of the test's own. Its configuration names one service folder, the
// test's: nothing the machine has installed (a desktop's notification daemon, a keyring, the
// accessibility bus) can be started on it. Made before anything in the process asks for the
// session bus, it becomes that bus (DBUS_SESSION_BUS_ADDRESS); the daemon ends with it.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    QString error() const { return error_; }
    QString address() const { return address_; }
    // The test's own folder beside the bus: service files, their scripts, what they leave.
    QString file(const QString& name) const { return dir_.filePath(name); }

    // A service file that makes the bus start `script` (a shell script written for it) when a
    // call names `name`; the bus reads its configuration again before this returns.
    bool addService(const QString& name, const QByteArray& script);
    bool removeService(const QString& name);

private:
    bool reload();

    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
};

}  // namespace zarvo::test
