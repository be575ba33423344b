#include "desktop/TrayIcon.h"

#include "desktop/AppPaths.h"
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
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <stdexcept>

// Windows has no session bus: there the shell's tray and its own balloons serve.
#ifndef Q_OS_WIN
#include "desktop/StatusNotifierItem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#endif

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

#ifndef Q_OS_WIN
// Asked once, as Qt does when it chooses its kind of tray icon: a StatusNotifierWatcher that
// has a host to show the items.
bool askForStatusNotifierHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString DefaultAction = QStringLiteral("default");
constexpr int BusAskMs = 1000;  // a local bus answers at once; a hung one must not hold the tick

// The bus's own answer to one question about names; false when it gives none.
QVariant askBus(const QString& method, const QVariantList& args)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(args);
    const QDBusMessage reply = bus.call(call, QDBus::Block, BusAskMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first();
}
#endif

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
#ifdef Q_OS_WIN
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::balloonClicked);
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(NotificationService, NotificationPath, NotificationService, QStringLiteral("ActionInvoked"), this,
                    SLOT(onNotificationAction(uint, QString)));
    if (bus.isConnected())
        bus.connect(NotificationService, NotificationPath, NotificationService, QStringLiteral("ActivationToken"), this,
                    SLOT(onNotificationToken(uint, QString)));
    // A service that failed is asked again once a program takes the name: a daemon started
    // since, or one that replaced the broken one.
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(NotificationService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    if (newOwner.isEmpty())
                        return;
                    ++serviceOwners_;
                    serviceFailed_ = false;
                });
    }
    if (bus.isConnected()) {
        // Qt made its choice with the icon above, asking the bus as we do now.
        qtOnWatcher_ = askForStatusNotifierHost();
        sni_ = qtOnWatcher_;
        auto* watcher = new QDBusServiceWatcher(WatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayIcon::onWatcherOwnerChanged);
        bus.connect(WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(onWatcherHost()));
    }
#endif
}

#ifdef Q_OS_WIN
void TrayIcon::onWatcherHost() {}
void TrayIcon::onWatcherOwnerChanged(const QString&, const QString&, const QString&) {}
#else
void TrayIcon::onWatcherHost()
{
    if (!qtOnWatcher_ && !lateOn_)
        registerLateItem();
}

void TrayIcon::onWatcherOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    if (qtOnWatcher_)
        return;
    if (newOwner.isEmpty()) {
        // Gone (the shell ended or restarts): Qt's icon again, where it has a tray.
        if (lateOn_ && !tray_->icon().isNull())
            tray_->show();
        lateOn_ = false;
        sni_ = false;
        return;
    }
    registerLateItem();
}

void TrayIcon::registerLateItem()
{
    // A watcher without a host shows nothing: its host's signal brings us back here.
    if (!askForStatusNotifierHost())
        return;
    if (!lateItem_) {
        lateItem_ = new StatusNotifierItem(QStringLiteral("ZARVO! Live"), this);
        connect(lateItem_, &StatusNotifierItem::activated, this, &TrayIcon::activated);
        connect(lateItem_, &StatusNotifierItem::contextMenuRequested, this, &TrayIcon::popUpMenu);
    }
    lateItem_->setIcon(tray_->icon());
    if (!lateItem_->registerWithWatcher())
        return;
    // One icon: Qt's XEmbed one would come back as a second item through a proxy (Plasma's).
    tray_->hide();
    lateOn_ = true;
    sni_ = true;
}
#endif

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
#ifndef Q_OS_WIN
    if (lateOn_) {
        lateItem_->setIcon(icon);
        return;
    }
#endif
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
#ifdef Q_OS_WIN
    // The shell's own balloon (a toast on Windows 10 and 11), from the icon in its tray.
    if (trayAvailable() && tray_->isVisible()) {
        static constexpr QSystemTrayIcon::MessageIcon kinds[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                                 QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
        tray_->showMessage(lastBalloon_.title, lastBalloon_.text, kinds[int(icon)], lastBalloon_.timeoutMs);
        return;
    }
#endif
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
#ifdef Q_OS_WIN
    return false;
#else
    if (serviceFailed_)
        return false;
    if (askBus(QStringLiteral("NameHasOwner"), {NotificationService}).toBool())
        return true;
    // A daemon the bus starts at the first call (mako, dunst, notification-daemon) has no owner
    // yet. Such a file may also be all a desktop left behind: the first notification tries it.
    return askBus(QStringLiteral("ListActivatableNames"), {}).toStringList().contains(NotificationService);
#endif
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
#ifdef Q_OS_WIN
    sni_ = false;
#else
    if (!sni_)
        sni_ = askForStatusNotifierHost();
#endif
    return *sni_;
}

namespace {

// The program's icon by its name where the icon theme has it (installed); run from its own
// folder, the picture there: a name the theme lacks shows as a missing image.
QString notificationIcon(const QString& entry)
{
    if (QIcon::hasThemeIcon(entry))
        return entry;
    const QFileInfo own(exePath(QStringLiteral("pics/zarvo.png")));
    return own.isFile() ? QUrl::fromLocalFile(own.absoluteFilePath()).toString() : entry;
}

}  // namespace

void TrayIcon::notify(const Balloon& balloon)
{
#ifdef Q_OS_WIN
    showBalloonTip(balloon);
#else
    QString icon;
    switch (balloon.icon) {
    case BalloonIcon::Information:
        icon = QStringLiteral("dialog-information");
        break;
    case BalloonIcon::Warning:
        icon = QStringLiteral("dialog-warning");
        break;
    case BalloonIcon::Error:
        icon = QStringLiteral("dialog-error");
        break;
    case BalloonIcon::None:
        break;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The program's own icon and desktop entry say whose it is; the kind's icon where the
    // program has no entry to name.
    const QString entry = QGuiApplication::desktopFileName();
    if (!entry.isEmpty())
        icon = notificationIcon(entry);
    QVariantMap hints;
    if (!entry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), entry);
    // The default action is a click on the notification: it opens the reader.
    call << QStringLiteral("ZARVO! Live") << notificationId_ << icon << balloon.title << balloon.text
         << QStringList{DefaultAction, QStringLiteral("Aç")} << hints << balloon.timeoutMs;
    // Never waited for: the answer brings the id for the next balloon. An error, or no answer in
    // time (the bus gives one for us then), and the announcement shows in our own window.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, NotifyAnswerMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, number = balloonCount_, owners = serviceOwners_](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                if (reply.isValid())
                    notificationId_ = reply.value();
                else
                    notificationFailed(number, owners);
            });
#endif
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
