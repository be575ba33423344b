// A thread's thread_local objects are destroyed while its other thread_locals still hold their
// values, on a Qt thread as on a std::thread (the message decoding's worker and scanner). Under
// MinGW that needs the order the program sets first thing (platform/ThreadExitOrder.h); without
// it the objects are destroyed from freed storage.
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/ThreadExitOrder.h"

namespace {

thread_local int marker = 0;
std::atomic<int> seenAtEnd{-1};

struct AtThreadEnd {
    ~AtThreadEnd() { seenAtEnd = marker; }
};

void work()
{
    marker = 42;
    thread_local AtThreadEnd atEnd;
    // And Qt's own: a match keeps a PCRE2 stack of the thread's (the reader's parameter match).
    static const QRegularExpression extended(QStringLiteral("\\*(?:\\d+\\*)?=([^;]*)"));
    QVERIFY(extended.match(QStringLiteral("filename*0*=utf-8''a")).hasMatch());
}

}  // namespace

class ThreadExitOrderTest : public QObject {
    Q_OBJECT

private slots:
    void objectsGoBeforeTheirStorage_data()
    {
        QTest::addColumn<bool>("qtThread");
        QTest::newRow("QThread") << true;
        QTest::newRow("std::thread") << false;
    }

    void objectsGoBeforeTheirStorage()
    {
        QFETCH(bool, qtThread);
        seenAtEnd = -1;
        if (qtThread) {
            const std::unique_ptr<QThread> thread(QThread::create(work));
            thread->start();
            QVERIFY(thread->wait(10000));
        } else {
            std::thread(work).join();
        }
        // A QThread's wait ends before the system's end of the thread, which destroys them.
        QTRY_VERIFY(seenAtEnd != -1);
        QCOMPARE(seenAtEnd.load(), 42);
    }
};

int main(int argc, char** argv)
{
    // As the program does: before the first QObject touches a thread_local of Qt's.
    zarvo::platform::orderThreadExitCleanups();
    ThreadExitOrderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ThreadExitOrder.moc"
