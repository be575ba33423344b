// A second start of the program finds the running one and asks it to show its main window.

#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

using zarvo::app::SingleInstance;

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void namesDifferByProgramFolder()
    {
        const QString a = SingleInstance::serverNameFor(QStringLiteral("/opt/zarvo/"));
        QCOMPARE(SingleInstance::serverNameFor(QStringLiteral("/opt/zarvo")), a);
        QVERIFY(a != SingleInstance::serverNameFor(QStringLiteral("/home/ali/zarvo/")));
    }

    void secondStartAsksFirstToShow()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));

        SingleInstance first(name);
        QVERIFY(!first.signalRunning());  // nobody there yet
        QVERIFY(first.listen());
        QSignalSpy show(&first, &SingleInstance::showRequested);

        SingleInstance second(name);
        QVERIFY(second.signalRunning());
        QVERIFY(show.wait(5000));
        QCOMPARE(show.size(), 1);
        QCOMPARE(show.at(0).at(0).toString(), QString());
    }

    // The launcher's token travels to the running program; what cannot be a token does not.
    void tokenIsHandedOver_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("received");
        QTest::newRow("Wayland token") << "ba1f325fe2c2307a77dae298ee30132c"
                                       << "ba1f325fe2c2307a77dae298ee30132c";
        QTest::newRow("X11 startup id") << "xdg-launch/host/zarvo-1234-0_TIME5678"
                                        << "xdg-launch/host/zarvo-1234-0_TIME5678";
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("a second line") << "abc\nshow"
                                       << "";
        QTest::newRow("a space") << "abc def"
                                 << "";
        QTest::newRow("not ASCII") << "tökən"
                                   << "";
        QTest::newRow("too long") << QString(257, QLatin1Char('a')) << "";
        QTest::newRow("longest") << QString(256, QLatin1Char('a')) << QString(256, QLatin1Char('a'));
    }
    void tokenIsHandedOver()
    {
        QFETCH(QString, token);
        QFETCH(QString, received);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));
        SingleInstance first(name);
        QVERIFY(first.listen());
        QSignalSpy show(&first, &SingleInstance::showRequested);
        SingleInstance second(name);
        QVERIFY(second.signalRunning(token));
        QVERIFY(show.wait(5000));
        QCOMPARE(show.size(), 1);
        QCOMPARE(show.at(0).at(0).toString(), received);
    }

    // A request that is not "show" or "show <token>" shows nothing.
    void otherRequestsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("shows");
        QTest::newRow("an earlier program's request") << QByteArray("show\n") << 1;
        QTest::newRow("with a token") << QByteArray("show abc\n") << 1;
        QTest::newRow("another word") << QByteArray("hide\n") << 0;
        QTest::newRow("a token with a space") << QByteArray("show a b\n") << 0;
        QTest::newRow("no end of line") << QByteArray("show") << 0;
    }
    void otherRequestsAreIgnored()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, shows);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));
        SingleInstance first(name);
        QVERIFY(first.listen());
        QSignalSpy show(&first, &SingleInstance::showRequested);
        QLocalSocket peer;
        peer.connectToServer(name);
        QVERIFY(peer.waitForConnected(5000));
        peer.write(request + "show\n");  // a plain request after it, to know the first was read
        QVERIFY(peer.waitForBytesWritten(5000));
        QTRY_COMPARE(show.size(), shows + (request.endsWith('\n') ? 1 : 0));
        QTest::qWait(100);
        QCOMPARE(show.size(), shows + (request.endsWith('\n') ? 1 : 0));
    }

    void launcherTokenIsRead_data()
    {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QString>("token");
        QTest::newRow("Wayland") << QByteArray("w-token") << QByteArray() << "w-token";
        QTest::newRow("X11") << QByteArray() << QByteArray("x-id_TIME1") << "x-id_TIME1";
        QTest::newRow("both: Wayland's") << QByteArray("w-token") << QByteArray("x-id") << "w-token";
        QTest::newRow("neither") << QByteArray() << QByteArray() << "";
        QTest::newRow("garbage") << QByteArray("a\nb") << QByteArray() << "";
    }
    void launcherTokenIsRead()
    {
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        QFETCH(QString, token);
        const auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("XDG_ACTIVATION_TOKEN", wayland);
        set("DESKTOP_STARTUP_ID", x11);
        QCOMPARE(SingleInstance::launcherToken(), token);
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));
        // A crashed instance leaves its socket file behind; nobody answers on it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        QVERIFY(size_t(path.size()) < sizeof(addr.sun_path));
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(name));

        SingleInstance next(name);
        QVERIFY(!next.signalRunning());
        QVERIFY(next.listen());
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "tst_SingleInstance.moc"
