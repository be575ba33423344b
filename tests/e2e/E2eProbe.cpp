// Linked only into ZARVO-e2e, the end-to-end test's build of the program. It points the
// program at the test's own mail servers (as a build for other endpoints would), shortens the
// new-mail watch so that the test need not wait 200 s, and answers the test's questions about
// what the windows show. The test drives the program from outside with the keyboard and mouse;
// this only lets it see.
#include "desktop/TrayIcon.h"
#include "portal/Endpoints.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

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
            rows.append(QJsonObject{{QStringLiteral("cells"), cells},
                                    {QStringLiteral("selected"), view->selectionModel()
                                         && view->selectionModel()->isRowSelected(r, QModelIndex())},
                                    {QStringLiteral("rect"), rectOf(view->viewport(), view->visualRect(first))}});
        }
        o[QStringLiteral("rows")] = rows;
    }
    return o;
}

QJsonObject snapshot()
{
    QJsonObject windows;
    QJsonArray boxes;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const QString cls = shortClass(top);
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
            const QRect f = box->frameGeometry();
            boxes.append(QJsonObject{{QStringLiteral("text"), box->text()},
                                     {QStringLiteral("title"), box->windowTitle()},
                                     {QStringLiteral("xid"), QString::number(box->internalWinId())},
                                     {QStringLiteral("owner"), box->parentWidget() ? shortClass(box->parentWidget()) : QString()},
                                     {QStringLiteral("frame"), QJsonArray{f.x(), f.y(), f.width(), f.height()}}});
        }
        if (!cls.startsWith(QLatin1String("TForm")))
            continue;
        QJsonObject win = describe(top);
        win[QStringLiteral("title")] = top->windowTitle();
        // The X window, once there is one (asking winId() would make one).
        win[QStringLiteral("xid")] = QString::number(top->internalWinId());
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
        if (auto* t = top->findChild<QTimer*>(QStringLiteral("Timer1"), Qt::FindDirectChildrenOnly))
            win[QStringLiteral("watchIntervalMs")] = t->interval();
        windows[cls] = win;
    }
    QWidget* focus = QApplication::focusWidget();
    return QJsonObject{{QStringLiteral("windows"), windows},
                       {QStringLiteral("errorBoxes"), boxes},
                       {QStringLiteral("focus"), focus ? focus->objectName() : QString()},
                       {QStringLiteral("activeWindow"),
                        QApplication::activeWindow() ? shortClass(QApplication::activeWindow()) : QString()}};
}

void startProbe(const QString& path)
{
    auto* server = new QLocalServer(qApp);
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning("e2e probe: cannot listen on %s", qPrintable(path));
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            s->write(QJsonDocument(snapshot()).toJson(QJsonDocument::Compact) + '\n');
            s->disconnectFromServer();
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void setUp()
{
    zarvo::portal::Endpoints e = zarvo::portal::builtInEndpoints();
    e.mailHost = QStringLiteral("127.0.0.1");
    e.pop3Port = quint16(qEnvironmentVariableIntValue("ZARVO_E2E_POP3_PORT"));
    e.smtpPort = quint16(qEnvironmentVariableIntValue("ZARVO_E2E_SMTP_PORT"));
    e.newsAddress = QStringLiteral("demo@") + e.mailDomain;
    zarvo::portal::setEndpointsForTesting(e);

    const QString probe = qEnvironmentVariable("ZARVO_E2E_PROBE");
    const int watchMs = qEnvironmentVariableIntValue("ZARVO_E2E_WATCH_MS");
    // Runs once the windows exist, before any input reaches them.
    QTimer::singleShot(0, qApp, [probe, watchMs] {
        if (watchMs > 0) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == QLatin1String("Form1")) {
                    if (auto* t = top->findChild<QTimer*>(QStringLiteral("Timer1"), Qt::FindDirectChildrenOnly))
                        t->setInterval(watchMs);
                }
            }
        }
        if (!probe.isEmpty())
            startProbe(probe);
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(setUp)
