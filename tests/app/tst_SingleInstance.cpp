// A second start of the program finds the running one and asks it to show its main window.

#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>

using zarvo::app::SingleInstance;

// Both sides of the handshake run in this one process. The socket names are paths in a temporary
// folder of each test, so a program running on the same desktop is not disturbed.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void namesDifferByProgramFolder()
    {
        const QString a = SingleInstance::serverNameFor(QStringLiteral("/opt/zarvo/"));
        // A trailing slash must not change the name, or two starts from the same folder would miss
        // each other.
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
        // The spy has to be connected before the second instance signals, because it records only
        // later emissions.
        QSignalSpy show(&first, &SingleInstance::showRequested);

        SingleInstance second(name);
        QVERIFY(second.signalRunning());
        // Runs the event loop in which the first instance handles the request; it succeeds only if
        // the signal comes during the wait.
        QVERIFY(show.wait(5000));
        QCOMPARE(show.size(), 1);
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));
        // A crashed instance leaves its socket file behind; nobody answers on it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // Zeroed so that the copied path ends in a NUL; the strict size check below keeps room for
        // it.
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(name);
        QVERIFY(size_t(path.size()) < sizeof(addr.sun_path));
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // Binding creates the socket file, and closing the descriptor does not remove it.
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
