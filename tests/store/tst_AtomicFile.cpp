/*
 * Checks the cleanup of temporary files beside a settings file, and that a normal write leaves
 * none. Each cleanup case fills a fresh temporary folder, picks a start time before or after the
 * files' last change, calls RemoveLeftoverTempFiles() and compares both the returned count and the
 * folder's remaining entries. A leftover is recognised by three things together: its name, its
 * being a regular file, and a last change before the start. The cases share no state, so their
 * order doesn't matter.
 */
#include "StoreTestUtil.h"

#include "store/AtomicFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>
#include <chrono>

using namespace zarvo::store;
using namespace zarvo::test;

// What a killed write leaves beside the settings file goes at the next start; nothing else does.
class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
    // The name that qualifies is a dot, the settings file's own name, another dot and exactly six
    // letters or digits. Most rows break one condition and keep the others, so a failing row
    // points at the rule that was lost.
    void leftoversGo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");  // file, folder, link
        QTest::addColumn<bool>("old");      // changed before the start
        QTest::addColumn<bool>("removed");

        QTest::newRow("left by a kill") << ".Zarvo.ini.a9Z0bQ"
                                        << "file" << true << true;
        QTest::newRow("written since the start") << ".Zarvo.ini.a9Z0bQ"
                                                 << "file" << false << false;
        QTest::newRow("the settings file") << "Zarvo.ini"
                                           << "file" << true << false;
        QTest::newRow("the contact list's") << ".userlist.zv.a9Z0bQ"
                                            << "file" << true << false;
        QTest::newRow("five letters") << ".Zarvo.ini.a9Z0b"
                                      << "file" << true << false;
        QTest::newRow("seven letters") << ".Zarvo.ini.a9Z0bQx"
                                       << "file" << true << false;
        QTest::newRow("not a letter") << ".Zarvo.ini.a9Z-bQ"
                                      << "file" << true << false;
        QTest::newRow("not hidden") << "Zarvo.ini.a9Z0bQ"
                                    << "file" << true << false;
        // Begins with the right prefix, but what follows it is "bak.a9Z0bQ", ten characters with a
        // dot among them. A check of only the prefix and the last six characters would delete it.
        QTest::newRow("another file's name") << ".Zarvo.ini.bak.a9Z0bQ"
                                             << "file" << true << false;
        // This row and the next carry a name that qualifies, so only the kind of entry keeps them.
        QTest::newRow("a folder") << ".Zarvo.ini.a9Z0bQ"
                                  << "folder" << true << false;
        QTest::newRow("a link") << ".Zarvo.ini.a9Z0bQ"
                                << "link" << true << false;
    }
    void leftoversGo()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, old);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("Zarvo.ini");
        QVERIFY(writeFile(settings, "[Zarvo]\r\nUsername=demo\r\n"));
        const QString target = dir.filePath("target");
        QVERIFY(writeFile(target, "kept"));
        const QString path = dir.filePath(name);
        // The settings file already exists with the content compared at the end, so its own row
        // must not overwrite it; that row creates nothing further.
        if (kind == "file" && name != "Zarvo.ini")
            QVERIFY(writeFile(path, "half a settings fi"));
        else if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir(name));
        else if (kind == "link")
            QVERIFY(QFile::link(target, path));

        // Uses the file system's clock, because file times are measured on it and its epoch may
        // differ from that of system_clock. The start is moved instead of the files' times: five
        // seconds ahead makes every file here old, five seconds back makes every one new.
        const auto now = std::filesystem::file_time_type::clock::now();
        // The start comes after an old entry's last change and before a new one's.
        const auto start = old ? now + std::chrono::seconds(5) : now - std::chrono::seconds(5);
        const QStringList before = folderEntries(dir.path());
        QCOMPARE(RemoveLeftoverTempFiles(toPath(settings), start), removed ? 1 : 0);
        // Derived from the listing taken before the call, so removing anything besides the named
        // entry fails as well.
        QStringList expected = before;
        if (removed)
            expected.removeOne(name);
        QCOMPARE(folderEntries(dir.path()), expected);
        QCOMPARE(contentOf(settings), QByteArray("[Zarvo]\r\nUsername=demo\r\n"));
        // For the link row this shows that the file behind the link wasn't touched.
        QCOMPARE(contentOf(target), QByteArray("kept"));
    }

    // Every leftover of both files at once, and a missing folder is no failure.
    void manyLeftovers()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("Zarvo.ini");
        const QString list = dir.filePath("userlist.zv");
        // The suffixes cover upper case, lower case and digits. Neither Zarvo.ini nor userlist.zv
        // is created, so the cleanup must work from the path alone, without the file it belongs
        // to.
        for (const char* n : {".Zarvo.ini.AAAAAA", ".Zarvo.ini.zzzzzz", ".Zarvo.ini.012345", ".userlist.zv.Qw3rty"})
            QVERIFY(writeFile(dir.filePath(n), "x"));
        const auto start = std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5);
        // Each call removes only the leftovers of the file it was given: three for the settings,
        // and the contact list's one stays until its own call.
        QCOMPARE(RemoveLeftoverTempFiles(toPath(settings), start), 3);
        QCOMPARE(folderEntries(dir.path()), QStringList{".userlist.zv.Qw3rty"});
        QCOMPARE(RemoveLeftoverTempFiles(toPath(list), start), 1);
        QCOMPARE(folderEntries(dir.path()), QStringList());
        QCOMPARE(RemoveLeftoverTempFiles(toPath(dir.filePath("gone/Zarvo.ini")), start), 0);
    }

    // A temporary file of a write that ends normally is never left to clean up.
    void writeLeavesNoTempFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings = dir.filePath("Zarvo.ini");
        // The first round creates the file and the next two replace it, so both ways are covered.
        // A return value of 0 means success.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(WriteFileAtomically(toPath(settings), "[Zarvo]\r\n", FileMode{}), 0);
        QCOMPARE(folderEntries(dir.path()), QStringList{"Zarvo.ini"});
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_AtomicFile.moc"
