// The tray on Windows: the shell's own, through Qt, with its balloons. There is no session bus:
// no item of our own, no notification service.

#include "desktop/TrayIcon.h"

#include <QSystemTrayIcon>

namespace zarvo::desktop {

void TrayIcon::connectPlatform() { connect(tray_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::balloonClicked); }

void TrayIcon::onWatcherHost() {}
void TrayIcon::onWatcherOwnerChanged(const QString&, const QString&, const QString&) {}
void TrayIcon::registerLateItem() {}

bool TrayIcon::showOnLateItem(const QIcon&) { return false; }

bool TrayIcon::showShellBalloon(const Balloon& balloon)
{
    // The shell's own balloon (a toast on Windows 10 and 11), from the icon in its tray.
    if (!trayAvailable() || !tray_->isVisible())
        return false;
    static constexpr QSystemTrayIcon::MessageIcon kinds[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                             QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
    tray_->showMessage(balloon.title, balloon.text, kinds[int(balloon.icon)], balloon.timeoutMs);
    return true;
}

bool TrayIcon::askNotificationService() const { return false; }

bool TrayIcon::askStatusNotifier() const { return false; }

// Only where a test pretends a notification service: our own balloon stands for it.
void TrayIcon::notify(const Balloon& balloon) { showBalloonTip(balloon); }

}  // namespace zarvo::desktop
