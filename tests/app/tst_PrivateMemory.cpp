#include "app/PrivateMemory.h"

#include <QTest>

#include <sys/prctl.h>
#include <sys/resource.h>

// The release program calls this before it reads the password (this test process stays so).
class TestPrivateMemory : public QObject {
    Q_OBJECT

private slots:
    void noCoresNoAttach()
    {
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
        QVERIFY(zarvo::app::keepMemoryPrivate());
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        rlimit core{};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
        QCOMPARE(core.rlim_cur, rlim_t(0));
        QCOMPARE(core.rlim_max, rlim_t(0));
    }
};

QTEST_GUILESS_MAIN(TestPrivateMemory)
#include "tst_PrivateMemory.moc"
