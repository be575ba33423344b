// Where a received message's files live, and what the next start may remove of them.
#include "mail/MailMessage.h"
#include "mail/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvo::mail;

namespace {

// A file that can't be opened gives an empty array rather than an error here, so a missing sample
// shows up only in the caller's checks.
QByteArray dataFile(const QString& name)
{
    QFile f(QStringLiteral(ZARVO_TEST_DATA_DIR "/reader/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates a four-byte file with the given modification time. qFatal ends the whole run on failure,
// so callers need no check.
void put(const QString& path, const QDateTime& changed)
{
    QFile f(path);
    // Written out before the time is set: a later flush would change it again.
    if (!f.open(QIODevice::WriteOnly) || f.write("part") != 4 || !f.flush()
        || !f.setFileTime(changed, QFileDevice::FileModificationTime))
        qFatal("cannot prepare %s", qPrintable(path));
}

// Hidden and System make dot files and broken links show up too, so nothing left behind escapes
// the comparison. Sorting by name gives a fixed order to compare with.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// Covers both ends of a temp file's life: removal along with the message that owns it, and the
// sweep of files left from before a given start time.
class TestTempFiles : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each case, even a failed one. The folder setting outlives a case,
    // while the QTemporaryDir it points to does not.
    void cleanup() { setTempFolder({}); }

    void attachmentsGoToTheFolderAndWithTheMessage()
    {
        QCOMPARE(tempFolder(), QDir::tempPath());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        setTempFolder(dir.path());
        QCOMPARE(tempFolder(), dir.path());
        {
            MailMessage message;
            message.LoadFromBytes(dataFile(QStringLiteral("two-files.eml")));
            QCOMPARE(entries(dir.path()).size(), 2);
            for (const MessagePart& part : message.Parts()) {
                if (part.kind == MessagePart::Kind::Attachment)
                    QCOMPARE(QFileInfo(part.contentPath).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
            }
            // Files must go both on ClearMessage and on destruction. The message is therefore
            // loaded again, so that the end of the scope has two files to remove.
            message.ClearMessage();
            QCOMPARE(entries(dir.path()), QStringList());
            message.LoadFromBytes(dataFile(QStringLiteral("two-files.eml")));
            QCOMPARE(entries(dir.path()).size(), 2);
        }
        QCOMPARE(entries(dir.path()), QStringList());
    }

    void leftovers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("removed");
        QTest::newRow("an attachment") << "zarvo-part-Ab12Cd" << true << true;
        QTest::newRow("a received message") << "zarvo-message-Ab12Cd.eml" << true << true;
        // Same name as the first row; only the time differs, so age alone decides here.
        QTest::newRow("in use since the start") << "zarvo-part-Ab12Cd" << false << false;
        // The message prefix is not enough without .eml, while the part prefix needs no ending.
        QTest::newRow("message without its ending") << "zarvo-message-Ab12Cd" << true << false;
        QTest::newRow("someone else's") << "report.pdf" << true << false;
        QTest::newRow("hidden") << ".zarvo-part-Ab12Cd" << true << false;
    }
    void leftovers()
    {
        QFETCH(QString, name);
        QFETCH(bool, old);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDateTime start = QDateTime::currentDateTime();
        // With a start of 12:00:00, an old file is dated 11:59:00 and a new one 12:00:01.
        put(dir.filePath(name), old ? start.addSecs(-60) : start.addSecs(1));
        // The return value counts removed files; the listing below confirms it against the disk.
        QCOMPARE(removeLeftoverTempFiles(dir.path(), start), removed ? 1 : 0);
        QCOMPARE(entries(dir.path()), removed ? QStringList() : QStringList{name});
    }

    // Neither folders nor links are files of ours, whatever their name or target.
    void onlyRegularFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDateTime start = QDateTime::currentDateTime();
        const QString target = dir.filePath("target");
        // A link reports its target's modification time, so the old target makes the link look old
        // as well, and only its being a link can save it.
        put(target, start.addSecs(-60));
        QVERIFY(QDir(dir.path()).mkdir("zarvo-part-folder"));
        QVERIFY(QFile::link(target, dir.filePath("zarvo-part-link")));
        QCOMPARE(removeLeftoverTempFiles(dir.path(), start), 0);
        QCOMPARE(entries(dir.path()), (QStringList{"target", "zarvo-part-folder", "zarvo-part-link"}));
        // A folder that doesn't exist counts as nothing to remove, not as an error.
        QCOMPARE(removeLeftoverTempFiles(dir.filePath("missing"), start), 0);
    }
};

QTEST_GUILESS_MAIN(TestTempFiles)
#include "tst_TempFiles.moc"
