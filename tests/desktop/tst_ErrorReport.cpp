#include "desktop/ErrorReport.h"
#include "desktop/Guarded.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <QCoro/QCoroTimer>
#include <memory>
#include <stdexcept>

using namespace zarvo::desktop;

namespace {

QCoro::Task<> throwAtOnce() { throw std::runtime_error("Connection refused"); co_return; }

QCoro::Task<> throwAfterWait()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    throw std::runtime_error("Server stopped answering");
}

QCoro::Task<> finishQuietly(bool& done)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    done = true;
}

}  // namespace

class TestErrorReport : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(takeUnexpectedReportsForTesting().isEmpty()); }

    void fullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Cannot open file" << "Cannot open file.";
        QTest::newRow("has stop") << "Connection closed." << "Connection closed.";
        QTest::newRow("exclamation") << "Xəta!" << "Xəta!.";
        QTest::newRow("question") << "Why?" << "Why?.";
        QTest::newRow("trailing newline") << "Bad reply.\r\n" << "Bad reply.";
        QTest::newRow("trailing blank") << "Bad reply " << "Bad reply.";
        QTest::newRow("ellipsis") << "Waiting..." << "Waiting...";
        QTest::newRow("azerbaijani") << "Şifrə səhvdir" << "Şifrə səhvdir.";
    }
    void fullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withFullStop(text), shown);
        ErrorCapture capture;
        reportError(text);
        QCOMPARE(capture.reports(), QStringList{shown});
    }

    void captureTakesAndNests()
    {
        ErrorCapture outer;
        reportError("one");
        {
            ErrorCapture inner;
            reportError("two");
            QCOMPARE(inner.takeAll(), QStringList{"two."});
            QVERIFY(inner.reports().isEmpty());
        }
        reportError("three");
        QCOMPARE(outer.takeAll(), (QStringList{"one.", "three."}));
        QVERIFY(outer.reports().isEmpty());
    }

    void uncapturedReportNeverShowsABoxOffscreen()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        reportError("Nobody expected this");
        // We got here, so no modal box waited for a click.
        QCOMPARE(takeUnexpectedReportsForTesting(), QStringList{"Nobody expected this."});
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    void exceptionsTakeWhatAsUtf8()
    {
        ErrorCapture capture;
        reportException(std::runtime_error(QStringLiteral("Fayl açılmadı").toStdString()));
        try {
            throw std::logic_error("Broken");
        } catch (...) {
            reportCurrentException();
        }
        try {
            throw 42;
        } catch (...) {
            reportCurrentException();
        }
        reportCurrentException();  // outside a catch: no crash
        QCOMPARE(capture.takeAll(), (QStringList{"Fayl açılmadı.", "Broken.", "Unknown error.", "Unknown error."}));
    }

    void guardedRoutesExceptions()
    {
        ErrorCapture capture;
        runGuarded(throwAtOnce());
        QCOMPARE(capture.reports(), QStringList{"Connection refused."});

        runGuarded(throwAfterWait());
        QCOMPARE(capture.reports().size(), 1);  // still waiting
        QTRY_COMPARE(capture.reports().size(), 2);
        QCOMPARE(capture.reports().last(), QStringLiteral("Server stopped answering."));

        bool done = false;
        runGuarded(finishQuietly(done));
        QTRY_VERIFY(done);
        QCOMPARE(capture.reports().size(), 2);
    }

    void guardedCallableKeepsCapturesAlive()
    {
        ErrorCapture capture;
        auto text = std::make_shared<QString>(QStringLiteral("captured text"));
        std::weak_ptr<QString> watch = text;
        QString seen;
        runGuarded([text = std::move(text), &seen]() -> QCoro::Task<> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(10);
            co_await timer;
            seen = *text;
            throw std::runtime_error("after the wait");
        });
        QVERIFY(!watch.expired());  // the lambda lives while its coroutine waits
        QTRY_COMPARE(capture.reports(), QStringList{"after the wait."});
        QCOMPARE(seen, QStringLiteral("captured text"));
        QTRY_VERIFY(watch.expired());  // and is let go once it ends
    }
};

QTEST_MAIN(TestErrorReport)
#include "tst_ErrorReport.moc"
