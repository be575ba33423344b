#include "StoreTestUtil.h"

#include "store/ContactListFile.h"
#include "store/IniFile.h"
#include "store/SettingsKeys.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <optional>

using namespace zarvo::store;
using namespace zarvo::test;

namespace {
// Copies by length through toBytes(), so the bytes are compared as they are, with no text decoding
// in between.
QList<QByteArray> toList(const std::vector<std::string>& lines)
{
    QList<QByteArray> out;
    for (const auto& line : lines)
        out.append(toBytes(line));
    return out;
}
std::vector<std::string> toNames(const QList<QByteArray>& list)
{
    std::vector<std::string> out;
    for (const auto& name : list)
        out.push_back(toStd(name));
    return out;
}
}  // namespace

class TestContactListFile : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir.emplace();
        QVERIFY(dir->isValid());
        listPath = dir->filePath(QString::fromLatin1(keys::ContactListFile));
    }
    void cleanup() { dir.reset(); }

    // A line end closes a name; it doesn't separate two. So "a" followed by CR LF is one name,
    // without an empty one after it, while a last name that lacks its line end still counts.
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("empty file") << QByteArray("") << QList<QByteArray>{};
        QTest::newRow("one name with CR LF") << QByteArray("Ali\r\n") << QList<QByteArray>{"Ali"};
        QTest::newRow("last name without line end") << QByteArray("Ali\r\nVeli") << QList<QByteArray>{"Ali", "Veli"};
        QTest::newRow("CR LF, lone LF, lone CR") << QByteArray("a\r\nb\nc\rd\r\n") << QList<QByteArray>{"a", "b", "c", "d"};
        // The LF closes "a", the CR then closes an empty line, and "b" is the unfinished last one.
        // Only CR followed by LF counts as a single line end.
        QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
        QTest::newRow("trailing lone CR") << QByteArray("a\r") << QList<QByteArray>{"a"};
        QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\nb\r\n\r\n") << QList<QByteArray>{"a", "", "b", ""};
        QTest::newRow("only a line end") << QByteArray("\r\n") << QList<QByteArray>{""};
        QTest::newRow("UTF-8 and blanks kept") << QByteArray(" Şəhla \r\nİlqar\r\n") << QList<QByteArray>{" Şəhla ", "İlqar"};
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        QVERIFY(writeFile(listPath, content));
        QCOMPARE(toList(ReadContactList(toPath(listPath))), lines);
    }

    // Nothing has created the file, since init() starts with an empty folder. The message must
    // name the path and the system's reason, and the attempt to read must not create the file.
    void readMissingFile()
    {
        try {
            ReadContactList(toPath(listPath));
            QFAIL("a missing file was read");
        } catch (const StoreError& e) {
            QCOMPARE(QString::fromStdString(e.what()), "Cannot open file \"" + listPath + "\". No such file or directory");
        }
        QVERIFY(!QFile::exists(listPath));
    }

    void write_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty list") << QList<QByteArray>{} << QByteArray("");
        QTest::newRow("one name") << QList<QByteArray>{"Ali"} << QByteArray("Ali\r\n");
        QTest::newRow("in order, last one ended too")
            << QList<QByteArray>{"Veli", "Ali", "Şəhla"} << QByteArray("Veli\r\nAli\r\nŞəhla\r\n");
        QTest::newRow("empty name") << QList<QByteArray>{"a", "", "b"} << QByteArray("a\r\n\r\nb\r\n");
    }

    void write()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QByteArray, content);
        // The first round writes where no file exists, the second over an older one. The old
        // content is 38 bytes and the longest new one 20, so a write that didn't drop the old tail
        // would show.
        for (const bool existing : {false, true}) {
            if (existing)
                QVERIFY(writeFile(listPath, "Old\r\nNames\r\nLonger than the new list\r\n"));
            WriteContactList(toPath(listPath), toNames(names));
            QCOMPARE(contentOf(listPath), content);
            // What was written must read back as the same list, empty names included; an empty
            // list becomes an empty file and not a single blank line.
            QCOMPARE(toList(ReadContactList(toPath(listPath))), names);
            QCOMPARE(folderEntries(dir->path()), QStringList{QString::fromLatin1(keys::ContactListFile)});
        }
    }

    // The names are the user's: the file is written readable by its owner only, also over an
    // older file that others could read, whatever the umask.
    void writeIsPrivate_data()
    {
        QTest::addColumn<int>("before");  // -1: no file yet
        QTest::newRow("new file") << -1;
        QTest::newRow("over a file others may read") << 0644;
        QTest::newRow("over a group-readable file") << 0640;
    }

    void writeIsPrivate()
    {
        QFETCH(int, before);
        // With a mask of 0 the system strips no permission bits, so the 0600 found later must come
        // from the writer itself. The mask belongs to the whole process, which is why the old one
        // is kept for putting back.
        const mode_t oldMask = ::umask(0);
        if (before >= 0) {
            QVERIFY(writeFile(listPath, "Ali\r\n"));
            // Sets the mode explicitly, so the starting point doesn't depend on how writeFile()
            // creates files.
            QCOMPARE(::chmod(QFile::encodeName(listPath).constData(), mode_t(before)), 0);
        }
        WriteContactList(toPath(listPath), {"Ali", "Veli"});
        ::umask(oldMask);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(listPath).constData(), &st), 0);
        // The mask 07777 drops the file type from st_mode but keeps the setuid, setgid and sticky
        // bits, so none of those may be set either.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(contentOf(listPath), QByteArray("Ali\r\nVeli\r\n"));
    }

    void refusedWrite_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder is a regular file") << "parentIsFile";
        QTest::newRow("file size limit reached") << "sizeLimit";
        QTest::newRow("name with a line break") << "lineBreak";
        QTest::newRow("read-only file") << "readOnlyFile";
    }

    // Every row must end in a StoreError that names the path, with the folder's entries and the
    // old content unchanged. Only the start of the message is compared, because the reason after
    // it differs from row to row.
    void refusedWrite()
    {
        QFETCH(QString, how);
        if (how == "readOnlyFile" && runningAsRoot())
            QSKIP("root writes regardless of permissions");
        const QByteArray old = "Ali\r\nVeli\r\n";
        QString path = listPath;
        std::vector<std::string> names{"Ali", "Veli", "Şəhla"};
        // Stays empty except in the size limit row. Being an optional, it can be started after the
        // old file is written and ended before the checks.
        std::optional<FileSizeLimit> limit;
        if (how == "parentIsFile") {
            QVERIFY(writeFile(dir->filePath("app"), ""));
            path = dir->filePath("app/userlist.zv");
        } else {
            QVERIFY(writeFile(path, old));
        }
        if (how == "sizeLimit") {
            // 5000 names of 13 bytes, each with a two-byte line end, need 75000 bytes. That is far
            // past the limit of 4096, so the write fails partway and not at its start.
            names.assign(5000, std::string("Uzun Ad Soyad"));
            limit.emplace(4096);
        } else if (how == "lineBreak") {
            // Written as it stands, this one name would read back as two, "Evil" and "Injected",
            // so it has to be refused.
            names.push_back("Evil\r\nInjected");
        } else if (how == "readOnlyFile") {
            // A rename onto this path would succeed, because POSIX checks the folder's permissions
            // for that and not the file's. The read-only file must be respected all the same.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        }
        const QStringList entriesBefore = folderEntries(dir->path());
        try {
            WriteContactList(toPath(path), names);
            QFAIL("the write was not refused");
        } catch (const StoreError& e) {
            QVERIFY2(QString::fromStdString(e.what()).startsWith("Cannot create file \"" + path + "\". "), e.what());
        }
        // Lifts the limit as soon as the write is over, since it applies to the whole process and
        // not just to the file under test.
        limit.reset();
        QCOMPARE(folderEntries(dir->path()), entriesBefore);
        if (how != "parentIsFile")
            QCOMPARE(contentOf(path), old);
    }

    // The list made to agree with the settings file after an add or a delete cut between them.
    void reconciled_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QList<QByteArray>>("listed");
        QTest::addColumn<QList<QByteArray>>("names");
        const QByteArray contacts = "[Zarvo]\r\nUsername=ali\r\n[Ali]\r\nName=Ali\r\nImage=1\r\n[Şəhla]\r\nName=Şəhla\r\n";
        QTest::newRow("in agreement") << contacts << QList<QByteArray>{"Şəhla", "Ali"} << QList<QByteArray>{"Şəhla", "Ali"};
        QTest::newRow("an add cut before the list") << contacts << QList<QByteArray>{"Ali"} << QList<QByteArray>{"Ali", "Şəhla"};
        QTest::newRow("no list at all") << contacts << QList<QByteArray>{} << QList<QByteArray>{"Ali", "Şəhla"};
        QTest::newRow("a delete cut before the section") << QByteArray("[Ali]\r\nImage=1\r\n[Şəhla]\r\nName=Şəhla\r\n")
                                                         << QList<QByteArray>{"Ali", "Şəhla"} << QList<QByteArray>{"Şəhla"};
        QTest::newRow("letter case aside") << contacts << QList<QByteArray>{"ŞƏHLA", "ali"} << QList<QByteArray>{"ŞƏHLA", "ali"};
        // Nothing tells what became of a name without any section: it stays.
        QTest::newRow("no section") << contacts << QList<QByteArray>{"Yoxdur", "Ali", "Şəhla"}
                                    << QList<QByteArray>{"Yoxdur", "Ali", "Şəhla"};
        QTest::newRow("no settings file") << QByteArray() << QList<QByteArray>{"Ali"} << QList<QByteArray>{"Ali"};
    }

    void reconciled()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QList<QByteArray>, listed);
        QFETCH(QList<QByteArray>, names);
        const QString iniPath = dir->filePath(QString::fromLatin1(keys::SettingsFile));
        if (!settings.isEmpty()) {
            QFile file(iniPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        const IniFile ini(iniPath.toStdString());
        QCOMPARE(toList(ReconciledContactList(ini, toNames(listed))), names);
    }

private:
    // An optional, so that init() can build a new folder for each row and cleanup() can delete it
    // with its contents by resetting it.
    std::optional<QTemporaryDir> dir;
    QString listPath;
};

QTEST_GUILESS_MAIN(TestContactListFile)
#include "tst_ContactListFile.moc"
