#pragma once

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace zarvo::desktop {

class BalloonTip;
class StatusNotifierItem;

// The notification-area icon. Works without a tray too: tests drive it through its signals
// and read back what it showed.
//
// The QSystemTrayIcon is a child named "tray": tests emit its activated() signal as a click on
// the icon would. A double click activates the icon; where the tray speaks StatusNotifierItem
// over D-Bus a click arrives as one single activation, which activates it too; such a host that
// shows no D-Bus menus asks the item for its menu (ContextMenu), which then pops up here.
//
// Balloons go out as freedesktop notifications whenever the session bus has that service
// (asked at each balloon, with or without a tray), each replacing the one before, with the
// program's name and icon; elsewhere they show in one BalloonTip window of our own, near the
// icon. A notification that the service refuses or does not answer within NotifyAnswerMs
// shows in our window at once instead, and the service counts as absent from then on, until
// a program takes its name anew: a name the bus merely could start (its service file left by
// a desktop not running) must not swallow the announcements, nor hold each tick. A click on
// either (the notification's default action) emits balloonClicked(). On Wayland our balloon is
// a popup of the main window, shown only while that has the focus: a window of its own there
// would be an ordinary toplevel that takes the focus. Where the
// desktop has no tray, HideMainWindow and minimising leave the main window minimised instead
// of hidden, so the user can still reach it.
//
// A tray watcher that appears on the bus later (the desktop's shell started after the
// program) gets an item of our own, which takes over from Qt's icon.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class BalloonIcon { None, Information, Warning, Error };

    static constexpr int MaxBalloonTitle = 63;
    static constexpr int MaxBalloonText = 255;
    // How long a notification service has to answer, starting included, before our own balloon
    // shows instead. A running service answers in milliseconds.
    static constexpr int NotifyAnswerMs = 2500;

    explicit TrayIcon(QWidget* mainWindow, QObject* parent = nullptr);
    ~TrayIcon() override;

    void setContextMenu(QMenu* menu);
    // Sets the image and shows the icon (it stays visible from then on).
    void setIcon(const QIcon& icon);

    // Any balloon on show is taken down first; title cut to 63, text to 255 characters.
    // The time-out is whole seconds (0 to 255), handed on in milliseconds.
    void ShowBalloon(const QString& title, const QString& text, int timeoutSeconds, BalloonIcon icon);
    // Throws std::runtime_error with a clear text when the file is missing or not an icon;
    // the icon keeps its old image then. "\" in the path is taken as "/".
    void SetTrayIconFile(const QString& path);
    void ShowMainWindow();
    // The same for a second start of the program, with what it brought from its launcher
    // (XDG_ACTIVATION_TOKEN on Wayland; empty when nothing): with it a Wayland compositor lets
    // the window come to the front. Where the window still is not active a moment later it is
    // marked as wanting attention.
    void showMainWindowFor(const QString& activationToken);
    void HideMainWindow();

    bool trayAvailable() const;
    // Whether a close request of the main window ends the program: on Wayland without a tray.
    // There the window could neither hide (nothing would bring it back) nor be sure to
    // minimise (sway has no such state; GNOME shows no minimised window without its overview),
    // so the close box does what it does for any window of its own. X11 keeps minimising.
    bool closeEndsProgram() const;
    // Whether the icon lives in a StatusNotifierItem tray (a StatusNotifierWatcher runs on
    // the session bus); tests pretend, nullopt asks the bus again.
    bool statusNotifier() const;
    void setStatusNotifierForTesting(std::optional<bool> sni) { sniOverride_ = sni; }
    // Whether org.freedesktop.Notifications is on the session bus, running or to be started
    // by the bus, and has not failed a notification since its name last got an owner; asked
    // again every time. Tests pretend.
    bool notificationService() const;
    void setNotificationServiceForTesting(std::optional<bool> there) { notifyOverride_ = there; }
    // Tests pretend a tray is there (or not); nullopt asks the desktop again.
    void setTrayAvailableForTesting(std::optional<bool> available) { trayOverride_ = available; }

    // What the icon shows now, for tests and for the tray-less fallback.
    QString iconFile() const { return iconFile_; }
    QIcon icon() const;
    struct Balloon {
        QString title, text;
        int timeoutMs = 0;
        BalloonIcon icon = BalloonIcon::None;
    };
    const Balloon& lastBalloon() const { return lastBalloon_; }
    int balloonCount() const { return balloonCount_; }

signals:
    void activated();
    // A click on the balloon on show, or the notification's default action.
    void balloonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A loaded icon file is known by its path, time and size: a file changed on disk is read again.
    struct IconKey {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const IconKey&) const = default;
    };
    struct LoadedIcon {
        IconKey key;
        QIcon icon;
    };
    void showIcon(const QIcon& icon);

    QPointer<QWidget> mainWindow_;
    QSystemTrayIcon* tray_;
    QString iconFile_;
    QHash<QString, LoadedIcon> loaded_;
    std::optional<IconKey> shownKey_;  // the file on show, when it came from SetTrayIconFile
    Balloon lastBalloon_;
    int balloonCount_ = 0;
    std::optional<bool> trayOverride_;
    std::optional<bool> sniOverride_;
    std::optional<bool> notifyOverride_;
    mutable std::optional<bool> sni_;
    // Minimised since it was last active: a Wayland compositor never says so (Qt's state
    // returns to normal with its next configure), and nothing but mapping it anew brings it back.
    bool minimisedSinceActive_ = false;
    // Qt hands a focus change on after a round trip to the compositor: an activation it had
    // before the minimise may come after it. Only one after the minimise's deactivation counts.
    bool deactivatedSinceMinimise_ = true;
    uint notificationId_ = 0;                 // the notification on show, replaced by the next balloon
    bool serviceFailed_ = false;              // refused or unanswered since the name's last new owner
    int serviceOwners_ = 0;                   // new owners of the name seen so far
    std::unique_ptr<BalloonTip> balloonTip_;  // made with the first balloon that needs it
    StatusNotifierItem* lateItem_ = nullptr;  // made when a watcher came after Qt chose its tray
    bool qtOnWatcher_ = false;                // Qt's icon went to a watcher there at the start
    bool lateOn_ = false;                     // our own item is registered, Qt's icon hidden

    // The platform's part: TrayIconLinux.cpp (the session bus) or TrayIconWindows.cpp (the
    // shell's tray), chosen by the build.
    void connectPlatform();
    bool showOnLateItem(const QIcon& icon);         // our own late item shows it instead of Qt's icon
    bool showShellBalloon(const Balloon& balloon);  // the shell showed it from its tray
    bool askNotificationService() const;
    bool askStatusNotifier() const;
    void notify(const Balloon& balloon);
    void notificationFailed(int balloonNumber, int ownersThen);
    void showBalloonTip(const Balloon& balloon);
    void popUpMenu();
    void registerLateItem();

private slots:
    // QDBusConnection::connect takes a slot by name only.
    void onNotificationAction(uint id, const QString& action);
    void onNotificationToken(uint id, const QString& token);
    void onWatcherOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    // A watcher there from the start gets its host (the shell) later.
    void onWatcherHost();
};

}  // namespace zarvo::desktop
