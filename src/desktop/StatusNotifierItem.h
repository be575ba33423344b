#pragma once

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

namespace zarvo::desktop {

// Our own StatusNotifierItem, for a tray watcher that appears after the program started
// (Plasma's, once its shell is up): Qt chooses its kind of tray icon once, at the first one,
// and never puts an icon on a watcher that came later. It shows the icon and sends a click
// (Activate) and a request for the menu (ContextMenu) back; it has no D-Bus menu, so the host
// asks for the menu and the program pops up its own.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    explicit StatusNotifierItem(const QString& title, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the item on the session bus and registers it with the watcher there; false when
    // the bus or the watcher refuses.
    bool registerWithWatcher();
    void setIcon(const QIcon& icon);
    QIcon icon() const { return icon_; }
    QString title() const { return title_; }

signals:
    void activated();
    void contextMenuRequested();

private:
    QString title_;
    QIcon icon_;
    bool onBus_ = false;
};

// One picture of an icon as the protocol carries it: ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
};
using SniPixmaps = QList<SniPixmap>;
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip);
SniPixmaps sniPixmaps(const QIcon& icon);

}  // namespace zarvo::desktop

Q_DECLARE_METATYPE(zarvo::desktop::SniPixmap)
Q_DECLARE_METATYPE(zarvo::desktop::SniToolTip)
