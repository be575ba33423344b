/*
 * Puts a tray icon on the session bus under the StatusNotifierItem protocol and carries the host's
 * clicks back as Qt signals. StatusNotifierItem holds the title and icon; its child ItemAdaptor
 * reads them whenever a host asks for a property, so nothing is cached in between.
 * registerWithWatcher() first exports the object and then announces it to the watcher, since a
 * host may query the item as soon as it hears of it. Icons travel as raw pixels built by
 * sniPixmaps(), and the stream operators fix the layout of the structures on the wire.
 */
#include "desktop/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QImage>
#include <QtEndian>

namespace zarvo::desktop {

namespace {

const QString ItemPath = QStringLiteral("/StatusNotifierItem");
const QString WatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int WatcherAskMs = 2000;  // a watcher that does not answer by then is not there for us

// The item's face on the bus, as hosts ask for it.
class ItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(zarvo::desktop::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(zarvo::desktop::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // Being a child of the item is what lets ExportAdaptors find this object; it also means the
    // item deletes it, so item_ needs no check.
    explicit ItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), item_(item) {}
    QString category() const { return QStringLiteral("Communications"); }
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return item_->title(); }
    QString status() const { return QStringLiteral("Active"); }
    // Left empty so that hosts draw IconPixmap instead of looking up a theme icon.
    QString iconName() const { return {}; }
    SniPixmaps iconPixmap() const { return sniPixmaps(item_->icon()); }
    SniToolTip toolTip() const { return {{}, {}, item_->title(), {}}; }
    bool itemIsMenu() const { return false; }
    // No D-Bus menu: the host sends ContextMenu instead.
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/NO_DBUSMENU")); }

public slots:
    void Activate(int, int) { emit item_->activated(); }
    void SecondaryActivate(int, int) {}
    void ContextMenu(int, int) { emit item_->contextMenuRequested(); }
    void Scroll(int, const QString&) {}

signals:
    void NewIcon();
    void NewToolTip();
    void NewTitle();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* item_;
};

}  // namespace

// The field order is the wire format, signature (iiay); operator>> must read in the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap)
{
    arg.beginStructure();
    arg << pixmap.width << pixmap.height << pixmap.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap)
{
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.data;
    arg.endStructure();
    return arg;
}

// Goes out as (sa(iiay)ss), the pixmaps through the operator above.
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.pixmaps << tip.title << tip.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

// One entry per size, four bytes a pixel with no row padding: 22 by 22 gives 1936 bytes. A null
// icon gives an empty list.
SniPixmaps sniPixmaps(const QIcon& icon)
{
    SniPixmaps out;
    QList<QSize> sizes = icon.availableSizes();
    // An icon may name no sizes of its own, for instance a scalable one; these are then rendered
    // from it.
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    for (const QSize& size : sizes) {
        // The picture may differ from the size asked for, so width and height below come from the
        // image.
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniPixmap pixmap{image.width(), image.height(), {}};
        pixmap.data.resize(qsizetype(image.width()) * image.height() * 4);
        auto* to = reinterpret_cast<quint32*>(pixmap.data.data());
        for (int y = 0; y < image.height(); ++y) {
            // The protocol wants the bytes A, R, G, B whatever the machine's byte order:
            // 0xFF102030 goes out as FF 10 20 30.
            const auto* from = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *to++ = qToBigEndian(from[x]);
        }
        out.append(pixmap);
    }
    return out;
}

StatusNotifierItem::StatusNotifierItem(const QString& title, QObject* parent) : QObject(parent), title_(title)
{
    // D-Bus can marshal the adaptor's properties only once these types are registered.
    qDBusRegisterMetaType<SniPixmap>();
    qDBusRegisterMetaType<SniPixmaps>();
    qDBusRegisterMetaType<SniToolTip>();
    new ItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Only an item that took the path itself may free it.
    if (onBus_)
        QDBusConnection::sessionBus().unregisterObject(ItemPath);
}

bool StatusNotifierItem::registerWithWatcher()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // A repeated call, say after a watcher restart, skips the export and only announces again.
    if (!onBus_)
        onBus_ = bus.registerObject(ItemPath, this, QDBusConnection::ExportAdaptors);
    if (!onBus_)
        return false;
    // Our unique name: the watcher finds the item at its usual path there.
    QDBusMessage call = QDBusMessage::createMethodCall(WatcherService, QStringLiteral("/StatusNotifierWatcher"), WatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << bus.baseService();
    // Blocks the caller until the answer or the time limit; an error reply or a time-out counts as
    // false, while the object stays exported.
    return bus.call(call, QDBus::Block, WatcherAskMs).type() == QDBusMessage::ReplyMessage;
}

void StatusNotifierItem::setIcon(const QIcon& icon)
{
    // Stored before the signal, which carries no data: hosts answer it by reading IconPixmap
    // again.
    icon_ = icon;
    if (auto* adaptor = findChild<ItemAdaptor*>())
        emit adaptor->NewIcon();
}

}  // namespace zarvo::desktop

#include "StatusNotifierItem.moc"
