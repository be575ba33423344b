// The end of a session that comes as a signal: the desktop's shutdown without a session
// manager (SIGTERM), a closed terminal (SIGHUP) or Ctrl+C (SIGINT) saves the contact list and
// ends the program normally. The real program runs in a process of its own.

#include "support/AppFolder.h"

#include <QProcess>
#include <QTest>

#include <csignal>

class EndSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void signalSavesContactListAndEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalSavesContactListAndEnds()
    {
        QFETCH(int, signal);
        zarvo::test::AppFolder app;
        QVERIFY(app.isValid());

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZARVO_TEST_PROGRAM_DIR"), app.path());
        env.insert(QStringLiteral("ZARVO_TEST_CONTACTS"), QStringLiteral("Əli|Vəli"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(ZARVO_SIGNAL_PROGRAM), QStringList());
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        QVERIFY(QTest::qWaitFor([&program] { return program.canReadLine() || program.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(program.readLine(), QByteArray("ready\n"));
        // The list in the window is not written by being filled: only the signal writes it.
        QVERIFY(!QFile::exists(app.listFile()));

        QCOMPARE(::kill(pid_t(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(zarvo::test::contentOf(app.listFile()), QStringLiteral("Əli\r\nVəli\r\n").toUtf8());
    }
};

QTEST_GUILESS_MAIN(EndSignalsTest)
#include "tst_EndSignals.moc"
