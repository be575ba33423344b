#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace zarvo::app {

// One running program per user and program folder. A second start finds the first through a
// local socket, asks it to show its main window and ends; the first emits showRequested with
// the activation token the second start got from its launcher (XDG_ACTIVATION_TOKEN on
// Wayland, DESKTOP_STARTUP_ID on X11), so that the desktop lets the first window come forward.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // A socket in the user's private runtime folder, named after the program folder.
    static QString serverNameFor(const QString& programDir);

    // True when a running instance answered and was asked to show itself. A token that is not
    // a short run of printable characters is not passed on.
    bool signalRunning(const QString& activationToken = {});
    // The token this start of the program was given, read before Qt takes it for itself.
    static QString launcherToken();
    // Becomes the running instance; a socket left behind by a crashed one is replaced.
    bool listen();

signals:
    void showRequested(const QString& activationToken);

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zarvo::app
