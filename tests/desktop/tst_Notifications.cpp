// New mail announced through a notification service that is broken, on a session bus of the
// test's own: the service refuses, never answers, or is only a service file whose program fails
// to start or never takes the name (what a desktop that is installed but not running leaves).
#include "desktop/TrayIcon.h"

#include "support/SessionBus.h"

#include <sys/types.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <memory>

using namespace zarvo::desktop;
using zarvo::test::SessionBus;

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

// A notification service in this process, on a connection of its own: it answers Notify with
// an id, with an error, or not at all.
class ScriptedService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    enum class Answer { Id, Error, Nothing };

    ScriptedService(const QString& address, const QString& connection, Answer answer)
        : bus_(QDBusConnection::connectToBus(address, connection))
        , answer_(answer)
    {
        registered_ = bus_.registerObject(Path, this, QDBusConnection::ExportAllSlots) && bus_.registerService(Service);
    }
    ~ScriptedService() override { stop(); }

    bool registered() const { return registered_; }
    QStringList texts() const { return texts_; }
    void stop()
    {
        if (!bus_.isConnected())
            return;
        bus_.unregisterService(Service);
        const QString name = bus_.name();
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }
    void invoke(uint id, const QString& action)
    {
        bus_.send(QDBusMessage::createSignal(Path, Service, QStringLiteral("ActionInvoked")) << id << action);
    }

public slots:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&, const QVariantMap&,
                int)
    {
        texts_ << body;
        if (answer_ == Answer::Error)
            sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Broken"), QStringLiteral("broken"));
        else if (answer_ == Answer::Nothing)
            setDelayedReply(true);  // and never sent
        return uint(texts_.size());
    }

private:
    QDBusConnection bus_;
    Answer answer_;
    bool registered_ = false;
    QStringList texts_;
};

}  // namespace

class TestNotifications : public QObject {
    Q_OBJECT

    SessionBus& bus_;
    int balloonShows_ = 0;

    QWidget* balloon() const
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("balloon"))
                return top;
        }
        return nullptr;
    }
    bool balloonShown() const { return balloon() && balloon()->isVisible(); }
    QString balloonText() const { return balloon()->findChild<QLabel*>("balloonText")->text(); }

    // The programs the bus started for a service file (each notes its process id as it starts).
    QStringList started() const
    {
        QFile f(bus_.file(QStringLiteral("started")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void endStarted()
    {
        for (const QString& pid : started())
            ::kill(pid_t(pid.toInt()), SIGKILL);
        QFile::remove(bus_.file(QStringLiteral("started")));
    }

public:
    explicit TestNotifications(SessionBus& bus) : bus_(bus) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("balloon"))
            ++balloonShows_;
        return QObject::eventFilter(watched, event);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(bus_.isRunning(), qPrintable(bus_.error()));
        // The process's session bus is the test's: a name taken there is seen here.
        ScriptedService probe(bus_.address(), QStringLiteral("probe"), ScriptedService::Answer::Id);
        QVERIFY(probe.registered());
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(Service));
        probe.stop();
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(Service));
        qApp->installEventFilter(this);
    }

    void cleanup()
    {
        endStarted();
        bus_.removeService(Service);
        if (QWidget* b = balloon())
            b->hide();
    }

    void brokenServiceGivesOurBalloon_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::newRow("answers with an error") << "error";
        QTest::newRow("never answers") << "silent";
        QTest::newRow("service file, start fails") << "start fails";
        QTest::newRow("service file, the name never taken") << "never takes the name";
    }
    void brokenServiceGivesOurBalloon()
    {
        QFETCH(QString, broken);
        std::unique_ptr<ScriptedService> failing;
        if (broken == QLatin1String("error") || broken == QLatin1String("silent")) {
            failing = std::make_unique<ScriptedService>(
                bus_.address(), QStringLiteral("failing"),
                broken == QLatin1String("error") ? ScriptedService::Answer::Error : ScriptedService::Answer::Nothing);
            QVERIFY(failing->registered());
        } else {
            // As Plasma's service file does where Plasma is not running: its program waits for
            // a name that never comes.
            const QByteArray note = "echo $$ >> '" + bus_.file(QStringLiteral("started")).toUtf8() + "'\n";
            QVERIFY(bus_.addService(Service, note + (broken == QLatin1String("start fails") ? "exit 1\n" : "exec sleep 120\n")));
        }
        TrayIcon tray(nullptr);
        tray.setStatusNotifierForTesting(false);
        QSignalSpy clicks(&tray, &TrayIcon::balloonClicked);
        QVERIFY(tray.notificationService());  // it is tried
        const int showsBefore = balloonShows_;

        // The announcement shows in our balloon, long before the bus would give up on the start.
        tray.ShowBalloon("Yeni Mail", "Sizin 8 yeni mailiniz var!", 60, TrayIcon::BalloonIcon::Information);
        QTRY_VERIFY_WITH_TIMEOUT(balloonShown(), 10000);
        QCOMPARE(balloonText(), QStringLiteral("Sizin 8 yeni mailiniz var!"));
        QCOMPARE(balloonShows_, showsBefore + 1);
        if (failing)
            QCOMPARE(failing->texts(), QStringList{"Sizin 8 yeni mailiniz var!"});
        else
            QCOMPARE(started().size(), 1);
        // A click on it is the notification's click (it opens the reader).
        QTest::mouseClick(balloon(), Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(!balloonShown());
        // Once: nothing that comes late brings it again.
        QTest::qWait(TrayIcon::NotifyAnswerMs + 500);
        QVERIFY(!balloonShown());
        QCOMPARE(balloonShows_, showsBefore + 1);

        // The next tick does not wait for the broken service again: the balloon at once.
        QVERIFY(!tray.notificationService());
        tray.ShowBalloon("Yeni Mail", "Sizin 9 yeni mailiniz var!", 60, TrayIcon::BalloonIcon::Information);
        QVERIFY(balloonShown());
        QCOMPARE(balloonText(), QStringLiteral("Sizin 9 yeni mailiniz var!"));
        QCOMPARE(balloonShows_, showsBefore + 2);
        if (failing)
            QCOMPARE(failing->texts().size(), 1);
        else
            QCOMPARE(started().size(), 1);
        QTest::mouseClick(balloon(), Qt::RightButton);  // taken down, not clicked
        QCOMPARE(clicks.count(), 1);

        // A service that works takes the name: the announcements go to it again.
        if (failing)
            failing->stop();
        endStarted();
        ScriptedService working(bus_.address(), QStringLiteral("working"), ScriptedService::Answer::Id);
        QVERIFY(working.registered());
        QTRY_VERIFY(tray.notificationService());
        // (A start the bus still held gives the new daemon the first notification as well.)
        const QString latest = QStringLiteral("Sizin 10 yeni mailiniz var!");
        tray.ShowBalloon("Yeni Mail", latest, 60, TrayIcon::BalloonIcon::Information);
        QTRY_VERIFY(working.texts().contains(latest));
        QCOMPARE(working.texts().last(), latest);
        QTest::qWait(TrayIcon::NotifyAnswerMs + 500);
        QVERIFY(!balloonShown());
        QCOMPARE(balloonShows_, showsBefore + 2);
        QVERIFY(tray.notificationService());
        // Its click opens the reader, as the balloon's did.
        working.invoke(uint(working.texts().indexOf(latest) + 1), QStringLiteral("default"));
        QTRY_COMPARE(clicks.count(), 2);
    }

    // A service that is there and answers is used, and no balloon of ours shows.
    void workingServiceIsTrusted()
    {
        ScriptedService working(bus_.address(), QStringLiteral("working"), ScriptedService::Answer::Id);
        QVERIFY(working.registered());
        TrayIcon tray(nullptr);
        tray.setStatusNotifierForTesting(false);
        QTRY_VERIFY(tray.notificationService());
        const int showsBefore = balloonShows_;
        for (int n = 1; n <= 3; ++n)
            tray.ShowBalloon("Yeni Mail", QStringLiteral("Sizin %1 yeni mailiniz var!").arg(n), 60,
                             TrayIcon::BalloonIcon::Information);
        QTRY_COMPARE(working.texts().size(), 3);
        QTest::qWait(TrayIcon::NotifyAnswerMs + 500);
        QCOMPARE(balloonShows_, showsBefore);
        QVERIFY(tray.notificationService());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Before anything asks for the session bus.
    SessionBus bus;
    TestNotifications test(bus);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Notifications.moc"
