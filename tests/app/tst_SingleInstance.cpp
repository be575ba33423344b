// A second start of the program finds the running one and asks it to show its main window.

#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <functional>

using zarvo::app::SingleInstance;

namespace {

// One number serves as both user and group id. Only root may switch to it or give a folder to it,
// so the tests that need it skip for other users.
constexpr uid_t Nobody = 65534;

// Gives the raw socket calls the same path that SingleInstance gets as its name, so a test can
// play a peer or a listener without going through Qt.
sockaddr_un socketAddress(const QString& name)
{
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name);
    // At most one byte less than sun_path is copied, so the zeroed struct still supplies the
    // closing NUL. A longer path is cut there.
    std::memcpy(addr.sun_path, path.constData(), std::min(size_t(path.size()), sizeof(addr.sun_path) - 1));
    return addr;
}

// Runs `body` in a child process as another user; its exit code, or -1. Only system calls in
// the child: it shares nothing with the test's threads.
pid_t asAnotherUser(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed first: once setuid has given up root, setgid would be refused. 99
        // marks a failed switch, apart from the 0 to 3 that the bodies return. _exit skips the
        // exit handlers and buffered output copied from the parent.
        if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    // The parent gets the pid at once, or -1 when fork failed, and has to reap the child itself:
    // by polling waitpid while the event loop runs, or through exitCodeOf.
    return pid;
}

// Blocks until the child ends, without running the event loop. A child killed by a signal gives
// -1, so a crash cannot pass for exit code 0.
int exitCodeOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A folder outside /tmp (the build's own), as a user's runtime or data folder is.
QString folderHere(QTemporaryDir& dir, mode_t mode)
{
    ::chmod(QFile::encodeName(dir.path()).constData(), mode);
    // The mode comes from chmod, which the umask does not trim. The caller's QTemporaryDir still
    // owns the folder and removes it when it goes out of scope.
    return dir.path();
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime_{QDir::currentPath() + QStringLiteral("/runtime-XXXXXX")};

private slots:
    // Names made here never touch the machine's own folders.
    void initTestCase()
    {
        // The folder is a member, so it outlives the single tests and the variables keep pointing
        // at something that exists. A test that changes them has to put them back.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folderHere(runtime_, 0700)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(runtime_.filePath(QStringLiteral("data"))));
    }

    void namesDifferByProgramFolder()
    {
        // A closing slash must not matter, or one program started through two spellings of its
        // folder would not find itself. Another folder gives another name, so two installed copies
        // do not answer for each other.
        const QString a = SingleInstance::serverNameFor(QStringLiteral("/opt/zarvo/"));
        QCOMPARE(SingleInstance::serverNameFor(QStringLiteral("/opt/zarvo")), a);
        QVERIFY(a != SingleInstance::serverNameFor(QStringLiteral("/home/ali/zarvo/")));
    }

    void secondStartAsksFirstToShow()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));

        SingleInstance first(name);
        // The order of a real start: ask first, and listen only when nobody answered.
        QVERIFY(!first.signalRunning());  // nobody there yet
        QVERIFY(first.listen());
        QSignalSpy show(&first, &SingleInstance::showRequested);

        SingleInstance second(name);
        QVERIFY(second.signalRunning());
        // wait() counts only signals that arrive while it runs. Both instances live in this
        // thread, so the request has to be handled from the event loop after signalRunning has
        // returned.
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
        // Sent unchanged, this would read as two lines, "show abc" and "show", and so as two
        // requests.
        QTest::newRow("a second line") << "abc\nshow"
                                       << "";
        // A space inside the token would make the line no valid request at all, so the show itself
        // would be lost with it.
        QTest::newRow("a space") << "abc def"
                                 << "";
        QTest::newRow("not ASCII") << "tökən"
                                   << "";
        // This row and the next pin the limit from both sides: 256 characters are handed over
        // whole, 257 are dropped rather than cut.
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
        // Exactly one show in each row: an unusable token is left out, but the request itself
        // still arrives.
        QCOMPARE(show.size(), 1);
        QCOMPARE(show.at(0).at(0).toString(), received);
    }

    // A request that is not "show" or "show <token>" shows nothing.
    void otherRequestsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("request");
        // How many shows the request alone should cause, without the plain one that the test
        // appends.
        QTest::addColumn<int>("shows");
        QTest::newRow("an earlier program's request") << QByteArray("show\n") << 1;
        QTest::newRow("with a token") << QByteArray("show abc\n") << 1;
        QTest::newRow("another word") << QByteArray("hide\n") << 0;
        QTest::newRow("a token with a space") << QByteArray("show a b\n") << 0;
        // Joined with the appended request this becomes the single line "showshow", which is
        // neither form, so the total is 0.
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
        // A bare socket writes the bytes as they are; signalRunning would only send well-formed
        // requests.
        QLocalSocket peer;
        peer.connectToServer(name);
        QVERIFY(peer.waitForConnected(5000));
        peer.write(request + "show\n");  // a plain request after it, to know the first was read
        QVERIFY(peer.waitForBytesWritten(5000));
        // The appended "show" counts only when the request ended its own line: "hide\n" gives 0 +
        // 1, "show abc\n" gives 1 + 1, and "show" gives 0 + 0.
        QTRY_COMPARE(show.size(), shows + (request.endsWith('\n') ? 1 : 0));
        // The comparison above stops at its first match, which for a total of 0 comes before
        // anything is read. This pause gives a surplus show time to turn up.
        QTest::qWait(100);
        QCOMPARE(show.size(), shows + (request.endsWith('\n') ? 1 : 0));
    }

    // Each session takes the token that serves it, also where a launcher gives both; a token
    // of the other kind does nothing there and is not passed on.
    void launcherTokenIsRead_data()
    {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("token");
        QTest::newRow("Wayland") << QByteArray("w-token") << QByteArray() << QStringLiteral("wayland") << "w-token";
        QTest::newRow("X11") << QByteArray() << QByteArray("x-id_TIME1") << QStringLiteral("xcb") << "x-id_TIME1";
        // The platform name may carry a suffix and still count as Wayland.
        QTest::newRow("both, on Wayland") << QByteArray("w-token") << QByteArray("x-id") << QStringLiteral("wayland-egl")
                                          << "w-token";
        QTest::newRow("both, on X11") << QByteArray("w-token") << QByteArray("x-id_TIME1") << QStringLiteral("xcb")
                                      << "x-id_TIME1";
        QTest::newRow("Wayland's on X11") << QByteArray("w-token") << QByteArray() << QStringLiteral("xcb") << "";
        QTest::newRow("X11's on Wayland") << QByteArray() << QByteArray("x-id_TIME1") << QStringLiteral("wayland") << "";
        QTest::newRow("elsewhere") << QByteArray("w-token") << QByteArray("x-id_TIME1") << QStringLiteral("windows") << "";
        QTest::newRow("neither") << QByteArray() << QByteArray() << QStringLiteral("xcb") << "";
        QTest::newRow("garbage") << QByteArray("a\nb") << QByteArray("c\td") << QStringLiteral("wayland") << "";
    }
    void launcherTokenIsRead()
    {
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        QFETCH(QString, platform);
        QFETCH(QString, token);
        // An empty value removes the variable, so a row without a token is not spoiled by one
        // inherited from the shell or an earlier row.
        const auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("XDG_ACTIVATION_TOKEN", wayland);
        set("DESKTOP_STARTUP_ID", x11);
        QCOMPARE(SingleInstance::launcherTokens().forPlatform(platform), token);
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
    }

    // Only a folder nobody else may enter holds the socket.
    void privateFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("own, 0700") << "0700" << true;
        QTest::newRow("own, 0755") << "0755" << false;
        // Even the right to pass through, given to the group alone, is enough to refuse the
        // folder.
        QTest::newRow("own, 0710") << "0710" << false;
        QTest::newRow("another user's, 0700") << "nobody" << false;
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("/tmp") << "/tmp" << false;
        QTest::newRow("relative") << "relative" << false;
        QTest::newRow("unset") << "" << false;
    }
    void privateFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, isPrivate);
        QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/folder-XXXXXX"));
        // Each case starts from a private folder and changes one thing, so the answer can be
        // traced to that change.
        QString path = folderHere(dir, 0700);
        // The row's name is read as octal: "0710" becomes 7*64 + 1*8 = 456, the same as the
        // literal 0710.
        if (kind == QLatin1String("0755") || kind == QLatin1String("0710"))
            folderHere(dir, mode_t(kind.toInt(nullptr, 8)));
        else if (kind == QLatin1String("nobody")) {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            // The mode stays 0700, so only the owner can make the difference.
            QCOMPARE(::chown(QFile::encodeName(path).constData(), Nobody, Nobody), 0);
        } else if (kind == QLatin1String("link")) {
            // The link lies beside the folder, not in it, so QTemporaryDir does not remove it and
            // the end of the test does.
            const QString link = path + QStringLiteral("-link");
            QVERIFY(QFile::link(path, link));
            path = link;
        } else if (kind == QLatin1String("missing"))
            path += QStringLiteral("/gone");
        else if (kind == QLatin1String("relative") || kind.startsWith(QLatin1Char('/')) || kind.isEmpty())
            path = kind == QLatin1String("relative") ? QStringLiteral("folder") : kind;
        QCOMPARE(SingleInstance::isPrivateFolder(path), isPrivate);
        QFile::remove(dir.path() + QStringLiteral("-link"));
    }

    // Without a private runtime folder the socket goes to the user's data folder for the
    // program, made private where it is missing: never to /tmp.
    void socketFolder_data()
    {
        QTest::addColumn<QString>("runtime");  // "private", "open", "unset", "/tmp"
        QTest::addColumn<bool>("inRuntime");
        QTest::newRow("private runtime folder") << "private" << true;
        QTest::newRow("no runtime folder") << "unset" << false;
        QTest::newRow("runtime folder open to others") << "open" << false;
        QTest::newRow("runtime folder is /tmp") << "/tmp" << false;
    }
    void socketFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, inRuntime);
        QTemporaryDir runtimeDir(QDir::currentPath() + QStringLiteral("/runtime-XXXXXX"));
        QTemporaryDir dataHome(QDir::currentPath() + QStringLiteral("/data-XXXXXX"));
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedData = qgetenv("XDG_DATA_HOME");
        folderHere(runtimeDir, runtime == QLatin1String("open") ? 0755 : 0700);
        if (runtime == QLatin1String("unset"))
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime == QLatin1String("/tmp") ? runtime : runtimeDir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        const QString name = SingleInstance::serverNameFor(QStringLiteral("/opt/zarvo"));
        // Restored before the checks, because a failing QCOMPARE returns from the function at once
        // and would leave the changed folders to later tests. The name is already worked out.
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("XDG_DATA_HOME", savedData);

        const QString folder = QFileInfo(name).path();
        QCOMPARE(folder, inRuntime ? runtimeDir.path() : dataHome.path() + QStringLiteral("/zarvo-live"));
        // A missing folder is not private, so serverNameFor must have created the one in the data
        // folder by now, before listen() is called.
        QVERIFY(SingleInstance::isPrivateFolder(folder));
        SingleInstance first(name);
        QVERIFY(first.listen());
    }

    // The running program shows itself for a second start of its own user only.
    void anotherUsersRequestIsIgnored()
    {
        if (::geteuid() != 0)
            QSKIP("a peer of another user needs root to start");
        QTemporaryDir dir;
        // Folder and socket are both opened to everyone, so file permissions cannot be what stops
        // the other user: the instance has to look at who is calling.
        folderHere(dir, 0777);
        const QString name = dir.filePath(QStringLiteral("instance"));
        SingleInstance first(name);
        QVERIFY(first.listen());
        // Possible only after listen(), which creates the socket file; connecting needs write
        // permission on it.
        QVERIFY(::chmod(QFile::encodeName(name).constData(), 0777) == 0);
        QSignalSpy show(&first, &SingleInstance::showRequested);
        const sockaddr_un addr = socketAddress(name);
        const pid_t other = asAnotherUser([&addr] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
                return 1;
            const char request[] = "show\n";
            if (::write(fd, request, sizeof(request) - 1) != ssize_t(sizeof(request) - 1))
                return 2;
            char c;
            ::read(fd, &c, 1);  // until the instance hangs up
            return 0;
        });
        // The instance hangs up on it without reading: the child ends only then.
        bool ended = false;
        // Polling keeps the event loop running, which the instance needs to hang up; a blocking
        // waitpid would wait forever. `ended` stops further calls once the child is reaped, since
        // a second waitpid on it would fail.
        QTRY_VERIFY_WITH_TIMEOUT(ended || (ended = ::waitpid(other, nullptr, WNOHANG) == other), 10000);
        QTest::qWait(100);
        QCOMPARE(show.size(), 0);
        // Its own user's request still works.
        SingleInstance second(name);
        QVERIFY(second.signalRunning());
        QVERIFY(show.wait(5000));
    }

    // A listener of another user at the name is not the running program: the start goes on.
    void anotherUsersListenerIsNotBelieved()
    {
        if (::geteuid() != 0)
            QSKIP("a listener of another user needs root to start");
        QTemporaryDir dir;
        folderHere(dir, 0777);
        const QString name = dir.filePath(QStringLiteral("instance"));
        const sockaddr_un addr = socketAddress(name);
        // The child writes to this pipe once it listens. Without that, signalRunning could run too
        // early and return false merely because nobody was there.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t other = asAnotherUser([&addr, &ready] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0)
                return 1;
            ::write(ready[1], "r", 1);
            const int peer = ::accept(fd, nullptr, nullptr);
            char buf[64];
            // Gives 0 when the other side hangs up without sending anything.
            const ssize_t got = peer < 0 ? -1 : ::read(peer, buf, sizeof(buf));
            return got > 0 ? 3 : 0;  // 3: it was told something
        });
        ::close(ready[1]);
        char c = 0;
        // The parent's writing end is closed by now, so a child that fails before listening leads
        // to end of file and a failed check here, not to an endless wait.
        QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
        ::close(ready[0]);
        SingleInstance second(name);
        QVERIFY(!second.signalRunning(QStringLiteral("secret-token")));
        // This wait runs no event loop, so signalRunning must have closed its connection before
        // returning. Exit code 0 then shows that the token was not sent.
        QCOMPARE(exitCodeOf(other), 0);
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("instance"));
        // A crashed instance leaves its socket file behind; nobody answers on it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // A longer path would be cut by socketAddress, and the stale file would lie under another
        // name than the one tested.
        QVERIFY(size_t(QFile::encodeName(name).size()) < sizeof(sockaddr_un::sun_path));
        const sockaddr_un addr = socketAddress(name);
        // bind alone creates the file. Closing the descriptor does not delete it, and a later
        // connection to it is refused.
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(name));

        SingleInstance next(name);
        QVERIFY(!next.signalRunning());
        // bind fails on a path that exists, so listening here works only if the leftover file is
        // cleared away first.
        QVERIFY(next.listen());
    }
};

// Creates the application object whose event loop drives the sockets and the waits above.
QTEST_MAIN(SingleInstanceTest)
#include "tst_SingleInstance.moc"
