// Linked only into ZARVO-e2e, the end-to-end test's build of the program. It points the
// program at the test's own mail servers and portal pages (as a build for other endpoints
// would), shortens the new-mail watch so that the test need not wait 200 s, and answers the
// test's questions about what the windows show. The end-to-end test drives the program from
// outside with the keyboard and mouse; this only lets it see. The soak, which acts thousands
// of times for an hour, acts through a second socket ("<probe>.do") by the same buttons,
// actions and rows a user would.
#include "desktop/FileDialogs.h"
#include "desktop/TrayIcon.h"
#include "keyring/PasswordVault.h"
#include "portal/Endpoints.h"

#ifndef Q_OS_WIN
#include <xcb/xcb.h>
#endif
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifndef Q_OS_WIN
// The startup notification messages the X server delivered on the root window (the launcher's
// "remove" among them), each put together from its 20-byte pieces.
class StartupMessages : public QAbstractNativeEventFilter {
public:
    QStringList done;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        const QByteArray name = atomName(client->type);
        if (client->format != 8 || (name != "_NET_STARTUP_INFO_BEGIN" && name != "_NET_STARTUP_INFO"))
            return false;
        QByteArray& text = pending_[client->window];
        if (name == "_NET_STARTUP_INFO_BEGIN")
            text.clear();
        const auto* data = reinterpret_cast<const char*>(client->data.data8);
        const qsizetype end = std::find(data, data + 20, '\0') - data;
        text.append(data, end);
        if (end < 20) {
            done.append(QString::fromUtf8(text));
            pending_.remove(client->window);
        }
        return false;
    }

private:
    QHash<xcb_atom_t, QByteArray> names_;
    QHash<xcb_window_t, QByteArray> pending_;

    QByteArray atomName(xcb_atom_t atom)
    {
        auto known = names_.constFind(atom);
        if (known != names_.cend())
            return *known;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QByteArray name;
        if (xcb_connection_t* c = x11 ? x11->connection() : nullptr) {
            if (xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr)) {
                name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
                std::free(reply);
            }
        }
        names_.insert(atom, name);
        return name;
    }
};

StartupMessages* startupMessages = nullptr;
#endif

QJsonArray rectOf(const QWidget* w, QRect r)
{
    const QPoint g = w->mapToGlobal(r.topLeft());
    return QJsonArray{g.x(), g.y(), r.width(), r.height()};
}

QString shortClass(const QObject* o)
{
    QString name = QString::fromLatin1(o->metaObject()->className());
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

// The program's windows by the names the tests know them by: "Form1" to "Form8".
bool isProgramWindow(const QWidget* top)
{
    static const QRegularExpression name(QStringLiteral("^Form[1-8]$"));
    return name.match(top->objectName()).hasMatch();
}

// The X window of a top-level window, as xdotool and the window manager know it: under Wine the
// one its X11 driver made for the Windows window, else none yet (asking winId() would make one).
QString xidOf(const QWidget* top)
{
#ifdef Q_OS_WIN
    if (const WId hwnd = top->internalWinId())
        return QString::number(quintptr(GetPropW(HWND(hwnd), L"__wine_x11_whole_window")));
    return QStringLiteral("0");
#else
    return QString::number(top->internalWinId());
#endif
}

QJsonObject describe(QWidget* w)
{
    QJsonObject o;
    o[QStringLiteral("class")] = shortClass(w);
    o[QStringLiteral("visible")] = w->isVisible();
    o[QStringLiteral("enabled")] = w->isEnabled();
    o[QStringLiteral("focus")] = w->hasFocus();
    o[QStringLiteral("rect")] = rectOf(w, w->rect());
    if (auto* l = qobject_cast<QLabel*>(w))
        o[QStringLiteral("text")] = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        o[QStringLiteral("text")] = e->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        o[QStringLiteral("text")] = b->text();
        o[QStringLiteral("checked")] = b->isChecked();
    } else if (auto* g = qobject_cast<QGroupBox*>(w))
        o[QStringLiteral("text")] = g->title();
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        o[QStringLiteral("text")] = t->toPlainText();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        o[QStringLiteral("text")] = p->toPlainText();
    else if (auto* bar = qobject_cast<QProgressBar*>(w))
        o[QStringLiteral("value")] = bar->value();
    else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
        QJsonArray rows;
        const QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QJsonArray cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells.append(m->index(r, c).data().toString());
            const QModelIndex first = m->index(r, 0);
            rows.append(QJsonObject{
                {QStringLiteral("cells"), cells},
                {QStringLiteral("selected"), view->selectionModel() && view->selectionModel()->isRowSelected(r, QModelIndex())},
                {QStringLiteral("rect"), rectOf(view->viewport(), view->visualRect(first))}});
        }
        o[QStringLiteral("rows")] = rows;
    }
    return o;
}

// The mail check's ticks so far: a test that must let ticks pass counts them instead of sleeping.
int watchTicks = 0;

QJsonObject snapshot()
{
    QJsonObject windows;
    QJsonArray boxes;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const QString name = top->objectName();
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
            const QRect f = box->frameGeometry();
            boxes.append(
                QJsonObject{{QStringLiteral("text"), box->text()},
                            {QStringLiteral("title"), box->windowTitle()},
                            {QStringLiteral("xid"), xidOf(box)},
                            {QStringLiteral("owner"), box->parentWidget() ? box->parentWidget()->objectName() : QString()},
                            {QStringLiteral("active"), box->isActiveWindow()},
                            {QStringLiteral("frame"), QJsonArray{f.x(), f.y(), f.width(), f.height()}}});
        }
        if (!isProgramWindow(top))
            continue;
        QJsonObject win = describe(top);
        win[QStringLiteral("title")] = top->windowTitle();
        win[QStringLiteral("xid")] = xidOf(top);
        win[QStringLiteral("minimized")] = top->isMinimized();
        win[QStringLiteral("active")] = top->isActiveWindow();
        win[QStringLiteral("frame")] = QJsonArray{top->frameGeometry().x(), top->frameGeometry().y(),
                                                  top->frameGeometry().width(), top->frameGeometry().height()};
        QJsonObject children;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!w->objectName().isEmpty() && !children.contains(w->objectName()))
                children[w->objectName()] = describe(w);
        }
        win[QStringLiteral("widgets")] = children;
        if (auto* tray = top->findChild<zarvo::desktop::TrayIcon*>()) {
            win[QStringLiteral("tray")] = QJsonObject{
                {QStringLiteral("available"), tray->trayAvailable()},
                {QStringLiteral("iconFile"), tray->iconFile()},
                {QStringLiteral("balloons"), tray->balloonCount()},
                {QStringLiteral("balloonTitle"), tray->lastBalloon().title},
                {QStringLiteral("balloonText"), tray->lastBalloon().text},
                {QStringLiteral("statusNotifier"), tray->statusNotifier()},
            };
        }
        // Our own balloon, where the desktop has no notification service.
        for (QWidget* other : QApplication::topLevelWidgets()) {
            if (other->objectName() == QLatin1String("balloon")) {
                const QRect f = other->frameGeometry();
                // The window it is a popup of (on Wayland), else none: an ordinary window.
                QString parent;
                if (const QWindow* tp = other->windowHandle() ? other->windowHandle()->transientParent() : nullptr)
                    parent = tp == top->windowHandle() ? name : QStringLiteral("?");
                win[QStringLiteral("balloon")] = QJsonObject{
                    {QStringLiteral("visible"), other->isVisible()},
                    {QStringLiteral("frame"), QJsonArray{f.x(), f.y(), f.width(), f.height()}},
                    {QStringLiteral("popupOf"), parent},
                };
            }
        }
        if (auto* t = top->findChild<QTimer*>(QStringLiteral("Timer1"), Qt::FindDirectChildrenOnly)) {
            win[QStringLiteral("watchIntervalMs")] = t->interval();
            win[QStringLiteral("watchTicks")] = watchTicks;
        }
        windows[name] = win;
    }
    // A context menu on show, with its items' texts (a separator as an empty text).
    QJsonValue popup;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        QJsonArray items;
        for (QAction* a : menu->actions())
            items.append(a->isSeparator() ? QString() : a->text());
        popup = QJsonObject{{QStringLiteral("items"), items}};
    }
    QWidget* focus = QApplication::focusWidget();
    return QJsonObject{
        {QStringLiteral("popupMenu"), popup},
#ifndef Q_OS_WIN
        {QStringLiteral("startupMessages"), startupMessages ? QJsonArray::fromStringList(startupMessages->done) : QJsonArray()},
#endif
        {QStringLiteral("windows"), windows},
        {QStringLiteral("errorBoxes"), boxes},
        {QStringLiteral("focus"), focus ? focus->objectName() : QString()},
        {QStringLiteral("activeWindow"), QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QString()}};
}

// Where the program runs under Wine, a Unix socket of the host is out of its reach: an address
// "tcp:<port>" serves on loopback TCP instead (the acts on the port after it).
QString actionAddress(const QString& address)
{
    if (address.startsWith(QLatin1String("tcp:")))
        return QStringLiteral("tcp:") + QString::number(address.mid(4).toUInt() + 1);
    return address + QStringLiteral(".do");
}

// Calls handle(socket, close) for each connection to address.
template <typename Handle>
void serve(const QString& address, Handle handle)
{
    if (address.startsWith(QLatin1String("tcp:"))) {
        auto* server = new QTcpServer(qApp);
        if (!server->listen(QHostAddress::LocalHost, quint16(address.mid(4).toUInt()))) {
            qWarning("e2e probe: cannot listen on %s", qPrintable(address));
            return;
        }
        QObject::connect(server, &QTcpServer::newConnection, server, [server, handle] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                handle(s, [s] { s->disconnectFromHost(); });
            }
        });
        return;
    }
    auto* server = new QLocalServer(qApp);
    QLocalServer::removeServer(address);
    if (!server->listen(address)) {
        qWarning("e2e probe: cannot listen on %s", qPrintable(address));
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, handle] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            handle(s, [s] { s->disconnectFromServer(); });
        }
    });
}

void startProbe(const QString& address)
{
    serve(address, [](QIODevice* s, auto close) {
        s->write(QJsonDocument(snapshot()).toJson(QJsonDocument::Compact) + '\n');
        close();
    });
}

QWidget* formOf(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (isProgramWindow(top) && top->objectName() == name)
            return top;
    }
    return nullptr;
}

// A mouse click as on screen: press and release at the point.
void clickAt(QWidget* target, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    QTimer::singleShot(0, target, [port = QPointer<QWidget>(target), at, button] {
        QMouseEvent press(QEvent::MouseButtonPress, at, port->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(port, &press);
        if (!port)
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, at, port->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(port, &release);
    });
}

// One act of a user, as its JSON line names it. Runs after the answer is sent: an act may open
// a modal box, whose event loop must not hold the probe.
QString act(const QJsonObject& c)
{
    const QString what = c.value(QStringLiteral("do")).toString();
    if (what == QLatin1String("answer")) {
        const QJsonValue path = c.value(QStringLiteral("path"));
        zarvo::desktop::FileDialogs::queueAnswerForTesting(path.isString() ? std::optional(path.toString()) : std::nullopt);
        return QStringLiteral("ok");
    }
    if (what == QLatin1String("closeBoxes")) {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                // As a user would: its default or escape button, else its only button ("OK" of
                // a report, which names neither).
                QAbstractButton* b = box->defaultButton();
                if (!b)
                    b = box->escapeButton();
                if (!b && box->buttons().size() == 1)
                    b = box->buttons().first();
                if (b)
                    QTimer::singleShot(0, b, &QAbstractButton::click);
                ++n;
            }
        }
        return QString::number(n);
    }
    if (what == QLatin1String("clickBalloon")) {
        // A left click on the program's own balloon, where it shows one.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("balloon") && top->isVisible()) {
                clickAt(top, QRectF(top->rect()).center());
                return QStringLiteral("ok");
            }
        }
        return QStringLiteral("no balloon");
    }
    QWidget* form = formOf(c.value(QStringLiteral("window")).toString());
    if (!form)
        return QStringLiteral("no window");
    const QString name = c.value(QStringLiteral("name")).toString();
    if (what == QLatin1String("trigger")) {
        auto* a = form->findChild<QAction*>(name);
        if (!a)
            return QStringLiteral("no action");
        QTimer::singleShot(0, a, &QAction::trigger);
        return QStringLiteral("ok");
    }
    if (what == QLatin1String("close")) {
        QTimer::singleShot(0, form, &QWidget::close);
        return QStringLiteral("ok");
    }
    if (what == QLatin1String("minimize")) {
        // As the minimise button of the window's decoration does (a compositor tells the client
        // nothing when it minimises a window itself).
        QTimer::singleShot(0, form, &QWidget::showMinimized);
        return QStringLiteral("ok");
    }
    QWidget* w = form->findChild<QWidget*>(name);
    if (!w)
        return QStringLiteral("no widget");
    if (what == QLatin1String("focus")) {
        // As a click or Tab would put it there.
        w->setFocus(Qt::OtherFocusReason);
        return QStringLiteral("ok");
    }
    if (what == QLatin1String("click")) {
        if (!w->isVisible() || !w->isEnabled())
            return QStringLiteral("not clickable");
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            QTimer::singleShot(0, b, &QAbstractButton::click);
        else
            clickAt(w, QRectF(w->rect()).center());
        return QStringLiteral("ok");
    }
    if (what == QLatin1String("type")) {
        // As typed: the field's edit signals fire.
        const QString text = c.value(QStringLiteral("text")).toString();
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->selectAll();
            e->insert(text);
        } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            p->selectAll();
            p->insertPlainText(text);
        } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
            t->selectAll();
            t->insertPlainText(text);
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            // A list item picked, or the text typed where the box takes any.
            if (const int i = box->findText(text); i >= 0)
                box->setCurrentIndex(i);
            else if (box->isEditable())
                box->setEditText(text);
            else
                return QStringLiteral("no such item");
        } else {
            return QStringLiteral("not a field");
        }
        return QStringLiteral("ok");
    }
    if (what == QLatin1String("row")) {
        // A mouse click on the row, as on screen.
        auto* view = qobject_cast<QAbstractItemView*>(w);
        const int row = c.value(QStringLiteral("row")).toInt();
        if (!view || !view->model() || row < 0 || row >= view->model()->rowCount())
            return QStringLiteral("no row");
        const QRect r = view->visualRect(view->model()->index(row, 0));
        clickAt(view->viewport(), QRectF(r).center(),
                c.value(QStringLiteral("button")).toInt(1) == 2 ? Qt::RightButton : Qt::LeftButton);
        return QStringLiteral("ok");
    }
    return QStringLiteral("unknown");
}

void startActions(const QString& address)
{
    serve(address, [](QIODevice* s, auto close) {
        QObject::connect(s, &QIODevice::readyRead, s, [s, close] {
            if (!s->canReadLine())
                return;
            const QJsonObject c = QJsonDocument::fromJson(s->readLine()).object();
            s->write(act(c).toUtf8() + '\n');
            close();
        });
    });
}

void setUp()
{
    // The desktops here have no keyring of their own (a bus may start the machine's, prompts and
    // all): the settings file keeps the password, as the scenarios read it.
    zarvo::keyring::PasswordVault::setEnabled(false);
    zarvo::portal::Endpoints e = zarvo::portal::builtInEndpoints();
    e.mailHost = QStringLiteral("127.0.0.1");
    e.pop3Port = quint16(qEnvironmentVariableIntValue("ZARVO_E2E_POP3_PORT"));
    e.smtpPort = quint16(qEnvironmentVariableIntValue("ZARVO_E2E_SMTP_PORT"));
    // The whole road runs encrypted: a server that stopped offering STLS/STARTTLS fails it. A
    // road against servers that offer none (the program under Wine, whose TLS fails) asks for
    // "starttls": plain where the server offers no STLS.
    e.pop3Tls = e.smtpTls = qEnvironmentVariable("ZARVO_E2E_TLS", QStringLiteral("required"));
    e.caFile = qEnvironmentVariable("ZARVO_E2E_CA_FILE");
    e.newsAddress = QStringLiteral("demo@") + e.mailDomain;
    // Every web address at the test's own portal pages, which note each request. Without them
    // a port where nothing listens: the run asks nothing of the world either way.
    QString portal = qEnvironmentVariable("ZARVO_E2E_PORTAL");
    if (portal.isEmpty())
        portal = QStringLiteral("http://127.0.0.1:9");
    e.homeUrl = portal + QStringLiteral("/");
    e.siteAddress = QUrl(portal).authority();
    e.sponsorAddress = e.siteAddress + QStringLiteral("/sponsor");
    e.registerUrl = portal + QStringLiteral("/index.php?option=com_user&task=register");
    e.searchPrefix = portal + QStringLiteral("/search?q=");
    zarvo::portal::setEndpointsForTesting(e);

    const QString probe = qEnvironmentVariable("ZARVO_E2E_PROBE");
    const int watchMs = qEnvironmentVariableIntValue("ZARVO_E2E_WATCH_MS");
    // Runs once the windows exist, before any input reaches them.
    QTimer::singleShot(0, qApp, [probe, watchMs] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("Form1")) {
                if (auto* t = top->findChild<QTimer*>(QStringLiteral("Timer1"), Qt::FindDirectChildrenOnly)) {
                    if (watchMs > 0)
                        t->setInterval(watchMs);
                    QObject::connect(t, &QTimer::timeout, qApp, [] { ++watchTicks; });
                }
            }
        }
        if (!probe.isEmpty()) {
#ifndef Q_OS_WIN
            if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                startupMessages = new StartupMessages;
                qApp->installNativeEventFilter(startupMessages);
            }
#endif
            startProbe(probe);
            startActions(actionAddress(probe));
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(setUp)
