#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace zarvo::app {

// One running program per user and program folder. A second start finds the first through a
// local socket, asks it to show its main window and ends; the first emits showRequested with
// the activation token the second start got from its launcher (XDG_ACTIVATION_TOKEN on
// Wayland, DESKTOP_STARTUP_ID on X11), so that the desktop lets the first window come forward.
// Each side believes only a peer of the same user: the first ignores a request of anyone else,
// the second does not take anyone else's listener for a running instance.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // A socket named after the program folder, in the user's runtime folder where that is
    // private (see isPrivateFolder), else in the user's data folder for this program (made
    // private where missing); empty where neither is private, and then there is no guard.
    static QString serverNameFor(const QString& programDir);
    // A real folder (not a link) of this user's that nobody else may enter (so never /tmp
    // itself): nobody else can put a socket there or take its name.
    static bool isPrivateFolder(const QString& path);

    // True when a running instance answered and was asked to show itself. A token that is not
    // a short run of printable characters is not passed on.
    bool signalRunning(const QString& activationToken = {});
    // The tokens this start of the program was given, read before Qt takes them for itself.
    struct LauncherTokens {
        QString wayland;  // XDG_ACTIVATION_TOKEN
        QString x11;      // DESKTOP_STARTUP_ID
        // The one that serves where the program runs (Qt's platform name). A launcher may give
        // both: on X11 only the startup id ends its launch (the busy cursor) and carries the
        // time of the user's action, on Wayland only the activation token lets a window forward.
        QString forPlatform(const QString& platformName) const;
    };
    static LauncherTokens launcherTokens();
    // Becomes the running instance; a socket left behind by a crashed one is replaced.
    bool listen();

signals:
    void showRequested(const QString& activationToken);

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zarvo::app
