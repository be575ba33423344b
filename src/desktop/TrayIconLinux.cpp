// The tray on a freedesktop desktop: the session bus's StatusNotifierItem watcher (an item of
// our own when one comes later) and its notification service.

#include "desktop/AppPaths.h"
#include "desktop/StatusNotifierItem.h"
#include "desktop/TrayIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QUrl>

namespace zarvo::desktop {

namespace {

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

void TrayIcon::connectPlatform()
{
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
}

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

bool TrayIcon::showOnLateItem(const QIcon& icon)
{
    if (!lateOn_)
        return false;
    lateItem_->setIcon(icon);
    return true;
}

// The desktop's own balloons are its notifications (notify()); there is no other.
bool TrayIcon::showShellBalloon(const Balloon&) { return false; }

bool TrayIcon::askNotificationService() const
{
    if (serviceFailed_)
        return false;
    if (askBus(QStringLiteral("NameHasOwner"), {NotificationService}).toBool())
        return true;
    // A daemon the bus starts at the first call (mako, dunst, notification-daemon) has no owner
    // yet. Such a file may also be all a desktop left behind: the first notification tries it.
    return askBus(QStringLiteral("ListActivatableNames"), {}).toStringList().contains(NotificationService);
}

bool TrayIcon::askStatusNotifier() const { return askForStatusNotifierHost(); }

void TrayIcon::notify(const Balloon& balloon)
{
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
}

}  // namespace zarvo::desktop
