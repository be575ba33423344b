#include "desktop/TrayIcon.h"

#include "desktop/BalloonTip.h"
#include "desktop/X11Activation.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <stdexcept>

// The platform's part is TrayIconLinux.cpp or TrayIconWindows.cpp.

namespace zarvo::desktop {

namespace {

// Cut to at most n UTF-16 units without splitting a surrogate pair.
QString cut(const QString& text, int n)
{
    if (text.size() <= n)
        return text;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QIcon standardIcon(const QWidget* widget, TrayIcon::BalloonIcon icon)
{
    switch (icon) {
    case TrayIcon::BalloonIcon::Information:
        return widget->style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, widget);
    case TrayIcon::BalloonIcon::Warning:
        return widget->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, widget);
    case TrayIcon::BalloonIcon::Error:
        return widget->style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, widget);
    case TrayIcon::BalloonIcon::None:
        break;
    }
    return {};
}

constexpr int AttentionAfterMs = 500;  // a compositor that grants the focus has done so by then

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

TrayIcon::TrayIcon(QWidget* mainWindow, QObject* parent)
    : QObject(parent)
    , mainWindow_(mainWindow)
    , tray_(new QSystemTrayIcon(this))
{
    tray_->setObjectName(QStringLiteral("tray"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // An XEmbed tray reports a single click as Trigger too: there only the double click counts.
        if (reason == QSystemTrayIcon::DoubleClick || (reason == QSystemTrayIcon::Trigger && statusNotifier()))
            emit activated();
        // An XEmbed tray opens the menu itself; a StatusNotifierItem host asks for it this way
        // only when it shows no D-Bus menus (swaybar).
        else if (reason == QSystemTrayIcon::Context && statusNotifier())
            popUpMenu();
    });
    if (mainWindow_)
        mainWindow_->installEventFilter(this);
    connectPlatform();
}

// An event filter that goes away is dropped by Qt itself.
TrayIcon::~TrayIcon() = default;

void TrayIcon::setContextMenu(QMenu* menu) { tray_->setContextMenu(menu); }

void TrayIcon::setIcon(const QIcon& icon)
{
    showIcon(icon);
    shownKey_.reset();
}

void TrayIcon::showIcon(const QIcon& icon)
{
    tray_->setIcon(icon);
    if (showOnLateItem(icon))
        return;
    tray_->show();
}

QIcon TrayIcon::icon() const { return tray_->icon(); }

bool TrayIcon::trayAvailable() const
{
    if (trayOverride_)
        return *trayOverride_;
    return lateOn_ || QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::closeEndsProgram() const { return onWayland() && !trayAvailable(); }

void TrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutSeconds, BalloonIcon icon)
{
    lastBalloon_.title = cut(title, MaxBalloonTitle);
    lastBalloon_.text = cut(text, MaxBalloonText);
    lastBalloon_.timeoutMs = std::clamp(timeoutSeconds, 0, 255) * 1000;
    lastBalloon_.icon = icon;
    ++balloonCount_;
    // Qt sends its notifications with replaces_id 0, so each would pile up in the desktop's
    // history: those go out here, with the id of the one on show.
    if (notificationService()) {
        notify(lastBalloon_);
        return;
    }
    if (showShellBalloon(lastBalloon_))
        return;
    showBalloonTip(lastBalloon_);
}

void TrayIcon::showBalloonTip(const Balloon& balloon)
{
    // Qt's balloon would be a new window every time: ours is one, shown again.
    if (!balloonTip_) {
        balloonTip_ = std::make_unique<BalloonTip>();
        connect(balloonTip_.get(), &BalloonTip::clicked, tray_, &QSystemTrayIcon::messageClicked);
        connect(balloonTip_.get(), &BalloonTip::clicked, this, &TrayIcon::balloonClicked);
    }
    const QIcon icon = standardIcon(balloonTip_.get(), balloon.icon);
    if (!onWayland()) {
        balloonTip_->showBalloon(balloon.title, balloon.text, icon, balloon.timeoutMs, tray_->geometry());
        return;
    }
    // A Wayland popup lives inside its parent's place, and compositors take the popups of a
    // window down when it loses the focus (sway draws none of a window in the background):
    // shown over the main window while that has the focus; else the count and the icon say it.
    if (!mainWindow_ || !mainWindow_->isVisible() || mainWindow_->isMinimized() || !mainWindow_->isActiveWindow())
        return;
    balloonTip_->winId();
    balloonTip_->windowHandle()->setTransientParent(mainWindow_->windowHandle());
    balloonTip_->showBalloonIn(balloon.title, balloon.text, icon, balloon.timeoutMs, mainWindow_->geometry());
}

bool TrayIcon::notificationService() const
{
    if (notifyOverride_)
        return *notifyOverride_;
    return askNotificationService();
}

void TrayIcon::onNotificationAction(uint id, const QString& action)
{
    if (id != 0 && id == notificationId_ && action == QLatin1String("default"))
        emit balloonClicked();
}

void TrayIcon::onNotificationToken(uint id, const QString& token)
{
    // Sent just before the action: the window that the click opens may take the focus with it.
    if (id != 0 && id == notificationId_ && onWayland() && !token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void TrayIcon::popUpMenu()
{
    QMenu* menu = tray_->contextMenu();
    if (!menu)
        return;
    // On Wayland a menu must hang from a window of ours: the main window where it is shown.
    if (onWayland() && mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized()) {
        menu->winId();
        menu->windowHandle()->setTransientParent(mainWindow_->windowHandle());
        menu->popup(mainWindow_->mapToGlobal(QPoint(0, 0)));
        return;
    }
    menu->popup(QCursor::pos());
}

bool TrayIcon::statusNotifier() const
{
    if (sniOverride_)
        return *sniOverride_;
    if (!sni_)
        sni_ = askStatusNotifier();
    return *sni_;
}

void TrayIcon::notificationFailed(int balloonNumber, int ownersThen)
{
    notificationId_ = 0;
    // A program that took the name while the call was out is asked on its own next time.
    if (ownersThen == serviceOwners_)
        serviceFailed_ = true;
    // A later balloon went out after this one and answers for itself.
    if (balloonNumber == balloonCount_)
        showBalloonTip(lastBalloon_);
}

void TrayIcon::SetTrayIconFile(const QString& path)
{
    QString file = path;
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        throw std::runtime_error(QStringLiteral("Cannot open icon file %1").arg(path).toStdString());
    // The watch sets the same icon on every tick that finds mail: a file already loaded (and
    // unchanged since) is not read again, and the icon on show is not handed to the tray again,
    // so weeks of ticks keep one set of pixmaps.
    const IconKey key{info.absoluteFilePath(), info.lastModified(), info.size()};
    auto cached = loaded_.constFind(key.path);
    if (cached == loaded_.cend() || !(cached->key == key)) {
        QImageReader reader(file);
        if (!reader.canRead())
            throw std::runtime_error(QStringLiteral("Invalid icon file %1").arg(path).toStdString());
        // QIcon takes every size the file holds.
        const QIcon loaded(file);
        if (loaded.availableSizes().isEmpty())
            throw std::runtime_error(QStringLiteral("Invalid icon file %1").arg(path).toStdString());
        cached = loaded_.insert(key.path, {key, loaded});
    }
    iconFile_ = path;
    if (shownKey_ && *shownKey_ == key)
        return;
    showIcon(cached->icon);
    shownKey_ = key;
}

void TrayIcon::ShowMainWindow() { showMainWindowFor({}); }

void TrayIcon::showMainWindowFor(const QString& activationToken)
{
    if (!mainWindow_)
        return;
    // A Wayland client has no request that brings its minimised window back, and without a
    // launcher's token the compositor refuses the activation that would (with one, the
    // activation brings it back): mapped anew, the window shows in any case.
    if (onWayland() && activationToken.isEmpty() && mainWindow_->isVisible() && minimisedSinceActive_) {
        mainWindow_->hide();
        mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    }
    minimisedSinceActive_ = false;
    deactivatedSinceMinimise_ = true;
    if (mainWindow_->isMinimized())
        mainWindow_->showNormal();
    else
        mainWindow_->show();
    mainWindow_->raise();
    // Qt's Wayland shell hands this variable's token to the compositor with the next activation
    // request, and clears it. On X11 the startup id carries the time of the user's action.
    if (onWayland() && !activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    if (!activateWithStartupId(mainWindow_, activationToken))
        mainWindow_->activateWindow();
    // The launcher's busy cursor for the second start ends here, with the window it brought.
    if (!onWayland())
        endLaunch(mainWindow_, activationToken);
    QTimer::singleShot(AttentionAfterMs, mainWindow_, [w = mainWindow_] {
        if (w && !w->isActiveWindow())
            QApplication::alert(w);
    });
}

void TrayIcon::HideMainWindow()
{
    if (!mainWindow_)
        return;
    if (trayAvailable())
        mainWindow_->hide();
    else
        mainWindow_->showMinimized();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow_ && event->type() == QEvent::WindowStateChange && mainWindow_->isMinimized()) {
        minimisedSinceActive_ = true;
        deactivatedSinceMinimise_ = false;
    } else if (watched == mainWindow_ && event->type() == QEvent::WindowDeactivate) {
        deactivatedSinceMinimise_ = true;
    } else if (watched == mainWindow_ && event->type() == QEvent::WindowActivate && deactivatedSinceMinimise_
               && QGuiApplication::focusWindow() == mainWindow_->windowHandle()) {
        minimisedSinceActive_ = false;  // not when one of its tool windows took the focus
    }
    // Minimise to tray: once minimised, the window leaves the task bar too. Not done from
    // inside the state change itself; and never without a tray to come back through.
    if (watched == mainWindow_ && event->type() == QEvent::WindowStateChange && mainWindow_->isMinimized() && trayAvailable()) {
        QTimer::singleShot(0, mainWindow_, [w = mainWindow_.data()] {
            if (w->isMinimized())
                w->hide();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zarvo::desktop
