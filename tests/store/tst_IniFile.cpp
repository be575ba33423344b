#include "StoreTestUtil.h"

#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"
#include "store/StoreError.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <optional>
#include <random>

using namespace zarvo::store;
using namespace zarvo::test;

namespace {

// Unscoped on purpose of use: the table carries the operation as an int, and these names then
// serve directly as case labels when rules() switches on it.
enum Op { Read, Write, Delete, WriteThenRead };

// Rows of the rules table: the file before (nullopt: no file), one operation, and what must
// come of it: the value read, or the whole file after a write or delete (nullopt: no file).
void addRow(const char* name, std::optional<QByteArray> before, Op op, const QByteArray& section, const QByteArray& key,
            const QByteArray& value, std::optional<QByteArray> expected)
{
    // An optional is split into a flag and its bytes, so a missing file (false, "") stays distinct
    // from an empty one (true, ""). The order of the values streamed here must match the order of
    // the addColumn calls in rules_data().
    QTest::newRow(name) << before.has_value() << before.value_or(QByteArray()) << int(op) << section << key << value
                        << expected.has_value() << expected.value_or(QByteArray());
}

// The value column has no use in a read, so it carries the default to pass to ReadString. The text
// "<default>" differs from an empty string, which lets a row tell a missing key from a key with an
// empty value.
void readRow(const char* name, std::optional<QByteArray> before, const QByteArray& section, const QByteArray& key,
             const QByteArray& expected, const QByteArray& def = "<default>")
{
    addRow(name, before, Read, section, key, def, expected);
}

// The result is a plain QByteArray, not an optional, because a write that succeeds leaves a file
// in each of these rows, even where none existed before.
void writeRow(const char* name, std::optional<QByteArray> before, const QByteArray& section, const QByteArray& key,
              const QByteArray& value, const QByteArray& after)
{
    addRow(name, before, Write, section, key, value, after);
}

// Here the result may be nullopt, since deleting from a missing file must not create one.
void deleteRow(const char* name, std::optional<QByteArray> before, const QByteArray& section, const QByteArray& key,
               std::optional<QByteArray> after)
{
    addRow(name, before, Delete, section, key, {}, after);
}

// Starts without a file, and the last column holds the value read back, not the file's contents.
// It shows what a value loses on the way through a write and a read.
void writeReadRow(const char* name, const QByteArray& value, const QByteArray& readBack)
{
    addRow(name, std::nullopt, WriteThenRead, "Zarvo", "Foto", value, readBack);
}

QByteArray repeated(char c, int n) { return QByteArray(n, c); }

// Gives the mode bits of a file, or 0 when stat fails. A comparison with 0600 therefore fails for
// a missing file too.
mode_t permissionsOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type but keeps the set-id and sticky bits along with the nine
    // permission bits, so a stray special bit would also show up in a comparison.
    return st.st_mode & 07777;
}

}  // namespace

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Builds a new folder for this run. The path below has to be computed afterwards, because
        // the folder's name changes each time.
        dir.emplace();
        QVERIFY(dir->isValid());
        iniPath = dir->filePath(QString::fromLatin1(keys::SettingsFile));
    }
    // Qt Test also calls this after a failed check has ended a test early, so rights that the test
    // had no chance to restore are put back here.
    void cleanup()
    {
        // A test that made the folder read-only must not stop its removal.
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        dir.reset();
    }

    // Each row is named after the operation and the rule it pins. The builders fill all eight
    // columns, so a column added here must also be streamed in addRow().
    void rules_data()
    {
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("op");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expectFile");
        QTest::addColumn<QByteArray>("expected");

        const QByteArray account = "[Zarvo]\r\nUsername=ali\r\nMail=ali@zarvo.example\r\n";

        readRow("read: plain value", account, "Zarvo", "Username", "ali");
        readRow("read: section and key in any letter case", account, "zARVO", "USERNAME", "ali");
        readRow("read: Azerbaijani section in another letter case", QByteArray("[Şəhla]\r\nEmail=s@z\r\n"), "ŞƏHLA", "email",
                "s@z");
        // Case folding has to reach beyond ASCII, and İ in the asked name must meet the plain i in
        // the file.
        readRow("read: Ç, Ö and Ü in another letter case", QByteArray("[Çingiz Ögüz Ümid]\r\nEmail=c@z\r\n"), "çİNGİZ öGÜZ üMİD",
                "Email", "c@z");
        readRow("read: dotless ı is not I", QByteArray("[ILQAR]\r\nEmail=c@z\r\n"), "ılqar", "Email", "<default>");
        readRow("read: İ and i are one letter", QByteArray("[İlqar]\r\nName=İlqar\r\n"), "ilqar", "Name", "İlqar");
        readRow("read: blanks around section, key and value dropped", QByteArray(" \t[ Zarvo ]\t\r\n \tMail \t=  \t a@b \t \r\n"),
                "Zarvo", "Mail", "a@b");
        readRow("read: blanks of the asked names dropped", account, " Zarvo\t", " Username ", "ali");
        // Blanks outside the quotes go first, then the quotes, and nothing is trimmed after that.
        // Quoting is thus the way to keep blanks at the ends of a value.
        readRow("read: double quotes removed, blanks inside kept", QByteArray("[Zarvo]\r\nFoto=\"  x y \"\r\n"), "Zarvo", "Foto",
                "  x y ");
        readRow("read: single quotes removed", QByteArray("[Zarvo]\r\nFoto='abc'\r\n"), "Zarvo", "Foto", "abc");
        readRow("read: quotes inside blanks removed", QByteArray("[Zarvo]\r\nFoto=  \"abc\"  \r\n"), "Zarvo", "Foto", "abc");
        readRow("read: only one pair of quotes removed", QByteArray("[Zarvo]\r\nFoto=\"\"abc\"\"\r\n"), "Zarvo", "Foto",
                "\"abc\"");
        readRow("read: empty quotes give empty", QByteArray("[Zarvo]\r\nFoto=\"\"\r\n"), "Zarvo", "Foto", "");
        readRow("read: mismatched quotes kept", QByteArray("[Zarvo]\r\nFoto=\"abc'\r\n"), "Zarvo", "Foto", "\"abc'");
        // A lone quote is both the first and the last character, so checking only that the two
        // ends match would strip it. Removal needs at least two characters.
        readRow("read: lone quote kept", QByteArray("[Zarvo]\r\nFoto=\"\r\n"), "Zarvo", "Foto", "\"");
        readRow("read: quote at one end only kept", QByteArray("[Zarvo]\r\nFoto='abc\r\n"), "Zarvo", "Foto", "'abc");
        readRow("read: '=' inside the value kept", QByteArray("[Zarvo]\r\nFoto=a=b\r\n"), "Zarvo", "Foto", "a=b");
        readRow("read: LF line ends", QByteArray("[Zarvo]\nA=1\nB=2\n"), "Zarvo", "B", "2");
        readRow("read: mixed line ends", QByteArray("[X]\nA=1\r\n[Zarvo]\r\nB=2\nC=3\r\n"), "Zarvo", "C", "3");
        readRow("read: last line without line end", QByteArray("[Zarvo]\r\nA=1"), "Zarvo", "A", "1");
        readRow("read: UTF-8 byte-order mark before the first section", QByteArray("\xEF\xBB\xBF[Zarvo]\r\nA=1\r\n"), "Zarvo",
                "A", "1");
        readRow("read: line without '=' skipped", QByteArray("[Zarvo]\r\njunk\r\nA=1\r\n"), "Zarvo", "A", "1");
        readRow("read: empty value is empty, not the default", QByteArray("[Zarvo]\r\nA=\r\n"), "Zarvo", "A", "");
        // These three rows pin the limit from both sides: 2047 bytes pass whole and 3000 are cut
        // to 2047. In the quoted row the raw text is 2049 bytes long, so cutting before the quotes
        // are removed would lose the closing quote and keep the opening one.
        readRow("read: 2047 bytes kept whole", "[Zarvo]\r\nA=" + repeated('x', 2047) + "\r\n", "Zarvo", "A", repeated('x', 2047));
        readRow("read: capped at 2047 bytes", "[Zarvo]\r\nA=" + repeated('x', 3000) + "\r\n", "Zarvo", "A", repeated('x', 2047));
        readRow("read: cap counts after quotes are removed", "[Zarvo]\r\nA=\"" + repeated('y', 2047) + "\"\r\n", "Zarvo", "A",
                repeated('y', 2047));
        readRow("read: missing file gives the default", std::nullopt, "Zarvo", "Username", "<default>");
        // An empty QByteArray still counts as a value in the optional, so the file is created with
        // no content, unlike in the row above.
        readRow("read: empty file gives the default", QByteArray(""), "Zarvo", "Username", "<default>");
        readRow("read: missing section gives the default", account, "Other", "Username", "<default>");
        readRow("read: missing key gives the default", account, "Zarvo", "Parol", "<default>");
        readRow("read: key of the next section not taken", QByteArray("[A]\r\nk=1\r\n[B]\r\n"), "B", "k", "<default>");
        readRow("read: key before any section not taken", QByteArray("k=1\r\n[A]\r\n"), "A", "k", "<default>");
        // Lookup stops at the first match, for sections as for keys, and names differing only in
        // letter case count as the same. The write rows keep to the same section, so a written
        // value can be read again.
        readRow("read: first of two same-named sections", QByteArray("[A]\r\nk=1\r\n[a]\r\nk=2\r\n"), "A", "k", "1");
        readRow("read: first of two same keys", QByteArray("[A]\r\nk=1\r\nK=2\r\n"), "A", "k", "1");
        readRow("read: default empty", account, "Zarvo", "Parol", "", "");

        writeRow("write: creates the file", std::nullopt, "Zarvo", "Username", "ali", "[Zarvo]\r\nUsername=ali\r\n");
        writeRow("write: into an empty file", QByteArray(""), "Zarvo", "Username", "ali", "[Zarvo]\r\nUsername=ali\r\n");
        // Only the text after '=' is replaced. "USERNAME = old " becomes "USERNAME =new": the
        // blank before '=' stays, the blanks around the old value go, and the line keeps its LF
        // although newly added lines end in CR LF.
        writeRow("write: replaces in place, keeps the key's spelling and line ends",
                 QByteArray("[Zarvo]\nUSERNAME = old \nMail=m\n"), "zarvo", "username", "new",
                 "[Zarvo]\nUSERNAME =new\nMail=m\n");
        writeRow("write: replaces in a section of another letter case", QByteArray("[Şəhla]\r\nName=Şəhla\r\nEmail=a\r\n"),
                 "şƏHLA", "Email", "b", "[Şəhla]\r\nName=Şəhla\r\nEmail=b\r\n");
        // The new key goes right after the last line with content, ahead of the blank line, so the
        // gap before the next section is preserved.
        writeRow("write: appends at the end of its section when others follow",
                 QByteArray("[Zarvo]\r\nA=1\r\n\r\n[Other]\r\nB=2\r\n"), "Zarvo", "C", "3",
                 "[Zarvo]\r\nA=1\r\nC=3\r\n\r\n[Other]\r\nB=2\r\n");
        writeRow("write: appends to an empty section", QByteArray("[A]\r\n[B]\r\n"), "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n");
        // The unfinished last line must be closed first, or the result would be "k=1j=2". The
        // added line end is CR LF even though the file uses LF elsewhere.
        writeRow("write: appends after a last line without line end", QByteArray("[A]\nk=1"), "A", "j", "2",
                 "[A]\nk=1\r\nj=2\r\n");
        writeRow("write: new section at the end of the file", QByteArray("[A]\r\nk=1\r\n"), "B", "x", "y",
                 "[A]\r\nk=1\r\n[B]\r\nx=y\r\n");
        writeRow("write: new section after a last line without line end", QByteArray("[A]\r\nk=1"), "B", "x", "y",
                 "[A]\r\nk=1\r\n[B]\r\nx=y\r\n");
        writeRow("write: new section after trailing blank lines", QByteArray("[A]\r\nk=1\r\n\r\n"), "B", "x", "y",
                 "[A]\r\nk=1\r\n\r\n[B]\r\nx=y\r\n");
        writeRow("write: key before any section is not the section's", QByteArray("k=0\r\n[A]\r\n"), "A", "k", "1",
                 "k=0\r\n[A]\r\nk=1\r\n");
        // The key exists in the second section, yet it is added to the first one. A read looks
        // only in the first section of that name and would miss a value changed further down.
        writeRow("write: only the first same-named section", QByteArray("[A]\r\n[a]\r\nk=2\r\n"), "a", "k", "1",
                 "[A]\r\nk=1\r\n[a]\r\nk=2\r\n");
        writeRow("write: blanks of the names dropped", QByteArray(""), " Zarvo ", "\tMail ", "m", "[Zarvo]\r\nMail=m\r\n");
        // Writing does not trim or quote. Blanks and quotes at the ends reach the file and are
        // dropped only when the value is read, as the write-then-read rows show.
        writeRow("write: value written as given", QByteArray("[Zarvo]\r\n"), "Zarvo", "Foto", " \"/a b\" ",
                 "[Zarvo]\r\nFoto= \"/a b\" \r\n");
        // The mark has to be skipped when the header is matched, otherwise a second [Zarvo]
        // section would be added, and it still has to be there after the rewrite.
        writeRow("write: byte-order mark kept", QByteArray("\xEF\xBB\xBF[Zarvo]\r\nA=1\r\n"), "Zarvo", "A", "2",
                 "\xEF\xBB\xBF[Zarvo]\r\nA=2\r\n");

        writeReadRow("write then read: blanks at either end dropped", "  /home/ali/foto.png\t", "/home/ali/foto.png");
        writeReadRow("write then read: enclosing quotes dropped", "\"/home/ali/foto.png\"", "/home/ali/foto.png");
        writeReadRow("write then read: UTF-8 kept", "/home/ali/şəkil.png", "/home/ali/şəkil.png");

        deleteRow("delete: removes the key's line", QByteArray("[A]\r\nk=1\r\nj=2\r\n"), "A", "k", QByteArray("[A]\r\nj=2\r\n"));
        deleteRow("delete: names in any letter case", QByteArray("[Name]\nNAME=x\nEmail=e\n"), "name", "Name",
                  QByteArray("[Name]\nEmail=e\n"));
        deleteRow("delete: the same key of another section stays", QByteArray("[A]\r\nk=1\r\n[B]\r\nk=2\r\n"), "B", "k",
                  QByteArray("[A]\r\nk=1\r\n[B]\r\n"));
        // The line that becomes the last one keeps its own CR LF; removing the unfinished line
        // must not take the line end before it along.
        deleteRow("delete: last line without line end", QByteArray("[A]\r\nj=2\r\nk=1"), "A", "k", QByteArray("[A]\r\nj=2\r\n"));
        // With nothing to delete, the file stays identical to the byte, and the unfinished last
        // line does not gain a line end.
        deleteRow("delete: missing key leaves the file", QByteArray("[A]\r\nj=2"), "A", "k", QByteArray("[A]\r\nj=2"));
        deleteRow("delete: missing file stays missing", std::nullopt, "A", "k", std::nullopt);
    }

    // Plays back one row. What the expected column means depends on the operation: the value read
    // for Read and WriteThenRead, the whole file for Write and Delete.
    void rules()
    {
        QFETCH(bool, hasFile);
        QFETCH(QByteArray, before);
        QFETCH(int, op);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, expectFile);
        QFETCH(QByteArray, expected);

        if (hasFile)
            QVERIFY(writeFile(iniPath, before));
        IniFile ini(toPath(iniPath));
        switch (op) {
        case Read:
            // For a read, the value column is the default handed to ReadString.
            QCOMPARE(toBytes(ini.ReadString(toStd(section), toStd(key), toStd(value))), expected);
            // A read never touches the file, nor creates it.
            QCOMPARE(QFile::exists(iniPath), hasFile);
            if (hasFile)
                QCOMPARE(contentOf(iniPath), before);
            // Leaves before the checks after the switch, which would compare the file with
            // expected, here the value read and not file contents.
            return;
        case WriteThenRead:
            ini.WriteString(toStd(section), toStd(key), toStd(value));
            QCOMPARE(toBytes(ini.ReadString(toStd(section), toStd(key))), expected);
            return;
        case Write:
            ini.WriteString(toStd(section), toStd(key), toStd(value));
            break;
        case Delete:
            ini.DeleteKey(toStd(section), toStd(key));
            break;
        }
        QCOMPARE(QFile::exists(iniPath), expectFile);
        if (expectFile)
            QCOMPARE(contentOf(iniPath), expected);
        // The listing must hold the settings file alone or nothing, which catches a temporary file
        // left behind by a write or a delete.
        QCOMPARE(folderEntries(dir->path()), expectFile ? QStringList{QString::fromLatin1(keys::SettingsFile)} : QStringList{});
    }

    // Keys written one after another into a new file must appear in the order of the calls. The
    // scrambled password takes the byte-oriented calls, because its bytes could include line ends
    // or other characters that text values may not hold.
    void firstLoginWritesKeysInOrder()
    {
        IniFile ini(toPath(iniPath));
        ini.WriteString(keys::MainSection, keys::Username, "ali");
        ini.WriteBytes(keys::MainSection, keys::Parol, ScramblePassword("gizli"));
        ini.WriteString(keys::MainSection, keys::Mail, "ali@zarvo.example");
        ini.WriteString(keys::MainSection, keys::Remember, "0");
        const QByteArray text = contentOf(iniPath);
        // Splitting at LF leaves the CR on each line. One header and four keys give five lines,
        // and the final LF adds an empty sixth element; a line break inside the stored password
        // would raise that count.
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QByteArray("[Zarvo]\r"));
        QVERIFY(lines[1] == "Username=ali\r");
        QVERIFY(lines[2].startsWith("Parol="));
        QCOMPARE(lines[3], QByteArray("Mail=ali@zarvo.example\r"));
        QCOMPARE(lines[4], QByteArray("Yadda saxla=0\r"));
        QCOMPARE(lines[5], QByteArray());
        // Reads back under names in lower case, so the byte-oriented lookup is shown to ignore
        // letter case as well.
        QCOMPARE(UnscramblePassword(ini.ReadBytes("zarvo", "parol")), std::string("gizli"));
    }

    // The account as the sign-in writes it, in one change: the file is the one the four writes
    // would leave, a password of any bytes included, and every key is of that one login.
    void accountInOneWrite_data()
    {
        QTest::addColumn<QByteArray>("initial");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("first login") << QByteArray() << QByteArray("gizli");
        QTest::newRow("another login before, any bytes") << QByteArray(
            "[Zarvo]\r\nUsername=vali\r\nParol=kohne\r\nMail=vali@zarvo.example\r\nYadda saxla=1\r\n[Ali]\r\nName=Ali\r\n")
                                                         << QByteArray("a\0b\r\n c ", 9);
    }

    void accountInOneWrite()
    {
        QFETCH(QByteArray, initial);
        QFETCH(QByteArray, password);
        const QString onePath = dir->filePath("one.ini");
        if (!initial.isEmpty()) {
            QVERIFY(writeFile(iniPath, initial));
            QVERIFY(writeFile(onePath, initial));
        }
        const std::string scrambled = ScramblePassword(toStd(password));
        IniFile one(toPath(onePath));
        one.WriteString(keys::MainSection, keys::Username, "ali");
        one.WriteBytes(keys::MainSection, keys::Parol, scrambled);
        one.WriteString(keys::MainSection, keys::Mail, "ali@zarvo.example");
        one.WriteString(keys::MainSection, keys::Remember, "0");

        const IniFile::Entry account[] = {
            {keys::Username, "ali"}, {keys::Parol, scrambled, true}, {keys::Mail, "ali@zarvo.example"}, {keys::Remember, "0"}};
        IniFile ini(toPath(iniPath));
        ini.WriteStrings(keys::MainSection, account);
        QCOMPARE(contentOf(iniPath), contentOf(onePath));
        QCOMPARE(toBytes(UnscramblePassword(ini.ReadBytes(keys::MainSection, keys::Parol))), password);
        const std::vector<std::string> sections =
            initial.isEmpty() ? std::vector<std::string>{"Zarvo"} : std::vector<std::string>{"Zarvo", "Ali"};
        QVERIFY(ini.Sections() == sections);
    }

    // A contact is written as one change: the file ends exactly as the writes one by one would
    // leave it, and a refused value anywhere in the list leaves it as it was.
    void severalKeysAtOnce_data()
    {
        QTest::addColumn<QByteArray>("initial");
        // An empty value here means that the test creates no file at all, not an empty one.
        QTest::newRow("no file") << QByteArray();
        // Mixes replacing with appending. Name is added after Email=old, then Email is replaced
        // where it stands, so the section ends up as Email, Name, Country and so on, still ahead
        // of the blank line and [Last].
        QTest::newRow("other sections around")
            << QByteArray("[Zarvo]\r\nUsername=ali\r\n[Veli]\r\nEmail=old\r\n\r\n[Last]\r\nx=1\r\n");
        // Name is absent while the other keys remain, and the header is in another letter case.
        // Writing the contact must revive this section instead of adding a second one.
        QTest::newRow("deleted contact, letter case")
            << QByteArray("[veli]\nEmail=e\nCountry=c\nCity=x\nAge=1\nCins=k\nImage=3\n");
    }

    void severalKeysAtOnce()
    {
        QFETCH(QByteArray, initial);
        const std::vector<std::pair<std::string, std::string>> contact = {
            {"Name", "Veli"},
            {"Email", "veli@zarvo.example"},
            {"Country", "Azərbaycan"},
            {"City", "Bakı"},
            {"Age", "18"},
            {"Cins", "Kişi"},
            {"Image", "4"},
        };
        // The expected result is not spelled out but produced by single writes to a second file
        // that starts with the same content.
        const QString onePath = dir->filePath("one.ini");
        if (!initial.isEmpty()) {
            QVERIFY(writeFile(iniPath, initial));
            QVERIFY(writeFile(onePath, initial));
        }
        IniFile one(toPath(onePath));
        for (const auto& [key, value] : contact)
            one.WriteString("Veli", key, value);

        std::vector<IniFile::Entry> entries;
        for (const auto& [key, value] : contact)
            entries.push_back({key, value});
        IniFile(toPath(iniPath)).WriteStrings("Veli", entries);
        QCOMPARE(contentOf(iniPath), contentOf(onePath));

        const QByteArray before = contentOf(iniPath);
        // Index 3 is City, in the middle of the list. If the value got through, the text after its
        // line break would become a section header of its own.
        entries[3].value = "Bakı\r\n[Zarvo]";
        QVERIFY_THROWS_EXCEPTION(StoreError, IniFile(toPath(iniPath)).WriteStrings("Veli", entries));
        QCOMPARE(contentOf(iniPath), before);
    }

    // The rights are checked after the file is created, after it is rewritten and after a
    // deletion, since each of these could set them differently.
    void fileIsOwnerOnly()
    {
        IniFile ini(toPath(iniPath));
        ini.WriteString("Zarvo", "Username", "ali");
        QCOMPARE(permissionsOf(iniPath), mode_t(0600));
        ini.WriteString("Zarvo", "Username", "veli");
        QCOMPARE(permissionsOf(iniPath), mode_t(0600));
        // A settings file copied in with wider rights is narrowed by the next write.
        QVERIFY(QFile::setPermissions(
            iniPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        ini.WriteString("Zarvo", "Mail", "m");
        QCOMPARE(permissionsOf(iniPath), mode_t(0600));
        ini.DeleteKey("Zarvo", "Mail");
        QCOMPARE(permissionsOf(iniPath), mode_t(0600));
    }

    // Each row names one obstacle that refusedWrite() sets up by comparing this string, so a new
    // name here needs a branch there.
    void refusedWrite_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folder is a regular file") << "parentIsFile";
        QTest::newRow("settings file is a folder") << "fileIsFolder";
        QTest::newRow("file size limit reached") << "sizeLimit";
        QTest::newRow("read-only folder") << "readOnlyFolder";
        QTest::newRow("read-only file") << "readOnlyFile";
        QTest::newRow("unreadable file") << "unreadableFile";
    }

    // Whatever the obstacle, WriteString must throw a StoreError that names the path, and must
    // leave the folder listing and any old contents unchanged.
    void refusedWrite()
    {
        QFETCH(QString, how);
        const QByteArray old = "[Zarvo]\r\nUsername=ali\r\n";
        QString path = iniPath;
        // Stays empty until the setup is finished, because the limit would also apply to the files
        // this test writes for itself.
        std::optional<FileSizeLimit> limit;
        // These three rows depend on permission bits, which the system does not enforce for root.
        const bool needsUser = how == "readOnlyFolder" || how == "readOnlyFile" || how == "unreadableFile";
        if (needsUser && runningAsRoot())
            QSKIP("root writes regardless of permissions");

        // A regular file named app stands where the path needs a folder, so nothing can be opened
        // or created beneath it.
        if (how == "parentIsFile") {
            QVERIFY(writeFile(dir->filePath("app"), "not a folder"));
            path = dir->filePath("app/Zarvo.ini");
        } else if (how == "fileIsFolder") {
            // The folder has to sit exactly at iniPath, so this row depends on keys::SettingsFile
            // having this same name.
            QVERIFY(QDir(dir->path()).mkdir("Zarvo.ini"));
        } else {
            QVERIFY(writeFile(path, old));
            // The read-only folder can be listed and entered, but no file can be created or
            // renamed in it. With the read-only file the folder would still permit a replacement,
            // so the refusal must come from the file's own rights. With the unreadable file the
            // other keys cannot be read, and rewriting it would lose them.
            if (how == "readOnlyFolder")
                QVERIFY(QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            else if (how == "readOnlyFile")
                QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
            else if (how == "unreadableFile")
                QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        // Taken after the setup, so the obstacle itself is part of the listing and only something
        // left by the write can make a difference.
        const QStringList entriesBefore = folderEntries(dir->path());
        // Big enough that the size limit stops the temporary file half-way.
        const std::string value(how == "sizeLimit" ? 100000 : 10, 'v');
        if (how == "sizeLimit")
            limit.emplace(4096);

        IniFile ini(toPath(path));
        try {
            ini.WriteString("Zarvo", "Foto", value);
            QFAIL("the write was not refused");
        } catch (const StoreError& e) {
            QCOMPARE(QString::fromStdString(e.what()), "Unable to write to " + path);
        }
        // The limit and the narrowed rights are lifted before the checks, since contentOf() could
        // not read the unreadable file otherwise. Where app is a regular file, the call on path
        // has nothing to change, and its result is not looked at.
        limit.reset();
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(folderEntries(dir->path()), entriesBefore);
        // The two excluded rows have no earlier settings file whose contents could be compared.
        if (how != "parentIsFile" && how != "fileIsFolder")
            QCOMPARE(contentOf(path), old);
    }

    // Unlike a refused write, a refused deletion must not throw: an exception escaping DeleteKey
    // would fail this test. The key simply stays in the file.
    void refusedDeletionPassesUnnoticed()
    {
        // The file is 8024 bytes long and would still have 8016 without the Mail line, far above
        // the limit of 1024, so the shortened file cannot be written out in full.
        const QByteArray old = "[Zarvo]\r\nFoto=" + repeated('f', 8000) + "\r\nMail=m\r\n";
        QVERIFY(writeFile(iniPath, old));
        IniFile ini(toPath(iniPath));
        {
            // Lives only in this inner block, so the limit is gone again before the checks that
            // follow.
            FileSizeLimit limit(1024);
            ini.DeleteKey("Zarvo", "Mail");
        }
        QCOMPARE(contentOf(iniPath), old);
        QCOMPARE(folderEntries(dir->path()), QStringList{QString::fromLatin1(keys::SettingsFile)});
    }

    // Each row holds a character that would end or split a line, or change where a name stops.
    // Letting it through would turn part of a value or name into lines or keys of its own.
    void lineBreakingInputRefused_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("LF in value") << QByteArray("Zarvo") << QByteArray("Mail") << QByteArray("a\n[Zarvo]\nParol=x");
        QTest::newRow("CR in value") << QByteArray("Zarvo") << QByteArray("Mail") << QByteArray("a\rb");
        QTest::newRow("CR LF in value") << QByteArray("Zarvo") << QByteArray("Mail") << QByteArray("a\r\nUsername=x");
        // The length is given because a plain literal would be cut at the NUL, leaving just "a",
        // which is a valid value.
        QTest::newRow("NUL in value") << QByteArray("Zarvo") << QByteArray("Mail") << QByteArray("a\0b", 3);
        QTest::newRow("LF in key") << QByteArray("Zarvo") << QByteArray("Ma\nil") << QByteArray("m");
        QTest::newRow("NUL in key") << QByteArray("Zarvo") << QByteArray("Ma\0il", 5) << QByteArray("m");
        // Written out, this would be the line Parol=x=m, which reads as the key Parol with the
        // value x=m.
        QTest::newRow("'=' in key") << QByteArray("Zarvo") << QByteArray("Parol=x") << QByteArray("m");
        QTest::newRow("CR in section") << QByteArray("Ali\rVeli") << QByteArray("Name") << QByteArray("m");
        QTest::newRow("LF in section") << QByteArray("Ali\n[Zarvo]") << QByteArray("Name") << QByteArray("m");
        QTest::newRow("']' in section") << QByteArray("Ali]\r\n") << QByteArray("Name") << QByteArray("m");
        // The row above also contains a line break, so this one shows that ']' is refused by
        // itself.
        QTest::newRow("']' in section, one line") << QByteArray("Zarvo]Parol=x") << QByteArray("Name") << QByteArray("m");
    }

    // A refusal must come as the same StoreError message as an unwritable file, with the existing
    // file untouched and no temporary file beside it.
    void lineBreakingInputRefused()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        const QByteArray old = "[Zarvo]\r\nMail=ali@zarvo.example\r\n";
        QVERIFY(writeFile(iniPath, old));
        IniFile ini(toPath(iniPath));
        try {
            ini.WriteString(toStd(section), toStd(key), toStd(value));
            QFAIL("the write was not refused");
        } catch (const StoreError& e) {
            QCOMPARE(QString::fromStdString(e.what()), "Unable to write to " + iniPath);
        }
        QCOMPARE(contentOf(iniPath), old);
        QCOMPARE(folderEntries(dir->path()), QStringList{QString::fromLatin1(keys::SettingsFile)});
    }

    // The scrambled password goes through WriteBytes/ReadBytes: any byte must come back. A
    // one-byte password scrambles to every byte value once, so this covers each as stored value.
    void everyByteSurvives()
    {
        // Parol sits between two other keys, so a value that spilled out of its line would damage
        // a neighbour; both are read again at the end.
        QVERIFY(writeFile(iniPath, "[Zarvo]\r\nUsername=ali\r\nParol=x\r\nMail=m\r\n"));
        IniFile ini(toPath(iniPath));
        for (int b = 0; b < 256; ++b) {
            const std::string password(1, static_cast<char>(b));
            ini.WriteBytes("Zarvo", "Parol", ScramblePassword(password));
            // Compares the stored form as well as the unscrambled one, which tells a loss in the
            // file from a fault in the scrambling.
            QCOMPARE(toBytes(ini.ReadBytes("Zarvo", "Parol")), toBytes(ScramblePassword(password)));
            QCOMPARE(toBytes(UnscramblePassword(ini.ReadBytes("Zarvo", "Parol"))), toBytes(password));
        }
        std::string all;
        for (int b = 0; b < 256; ++b)
            all.push_back(static_cast<char>(b));
        // Forwards, the value begins with NUL and ends with 0xFF; reversed, it is the other way
        // round. Both the ends and the order of neighbouring bytes thus change.
        for (const std::string& stored : {all, std::string(all.rbegin(), all.rend())}) {
            ini.WriteBytes("Zarvo", "Parol", stored);
            QCOMPARE(toBytes(ini.ReadBytes("Zarvo", "Parol")), toBytes(stored));
        }
        QCOMPARE(ini.ReadString("Zarvo", "Username"), std::string("ali"));
        QCOMPARE(ini.ReadString("Zarvo", "Mail"), std::string("m"));
        QCOMPARE(folderEntries(dir->path()), QStringList{QString::fromLatin1(keys::SettingsFile)});
    }

    void awkwardBytesSurvive_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("plain") << QByteArray("gizli123");
        QTest::newRow("leading and trailing blanks") << QByteArray("  gizli\t");
        QTest::newRow("double-quoted") << QByteArray("\"gizli\"");
        QTest::newRow("single-quoted") << QByteArray("'gizli'");
        QTest::newRow("lone quote") << QByteArray("\"");
        // The explicit length of 6 keeps the NUL and what follows it. In the next row it counts
        // the NUL at the end, which would otherwise be dropped.
        QTest::newRow("NUL inside") << QByteArray("giz\0li", 6);
        QTest::newRow("NUL at the end") << QByteArray("gizli\0", 6);
        QTest::newRow("CR LF inside") << QByteArray("giz\r\nli");
        QTest::newRow("lone LF") << QByteArray("\n");
        QTest::newRow("line planting a key") << QByteArray("x\r\n[Zarvo]\r\nUsername=evil");
        // Stored as it stands, this would be read as the escaped form and come back as a single
        // zero byte, so a value that begins with the marker has to be escaped too.
        QTest::newRow("starts like the escaped form") << QByteArray("{zvhex}00");
        // A plain value is cut to 2047 bytes on reading, so these 3000 need a form that escapes
        // the cap.
        QTest::newRow("longer than a read returns") << QByteArray(3000, '\x07');
        QTest::newRow("UTF-8") << QByteArray("şifrə");
    }

    void awkwardBytesSurvive()
    {
        QFETCH(QByteArray, password);
        IniFile ini(toPath(iniPath));
        ini.WriteString("Zarvo", "Username", "ali");
        const std::string typed = toStd(password);
        // Both ways round: the value as stored and the value as typed.
        for (const std::string& stored : {typed, ScramblePassword(typed)}) {
            // The typed form goes first and the scrambled one second. The check after the loop
            // unscrambles what was stored last, so it relies on this order.
            ini.WriteBytes("Zarvo", "Parol", stored);
            QCOMPARE(toBytes(ini.ReadBytes("Zarvo", "Parol")), toBytes(stored));
        }
        QCOMPARE(toBytes(UnscramblePassword(ini.ReadBytes("Zarvo", "Parol"))), password);
        ini.WriteString("Zarvo", "Mail", "m");
        QCOMPARE(ini.ReadString("Zarvo", "Username"), std::string("ali"));
        QCOMPARE(ini.ReadString("Zarvo", "Mail"), std::string("m"));
        // One header and three keys make four line ends. A raw LF from the password would make it
        // more.
        QCOMPARE(contentOf(iniPath).count('\n'), 4);
    }

    // All rounds share one file, so a short password often replaces a longer one and any remains
    // of the old value would show. Lengths start at 0, which includes the empty password.
    void randomPasswordsSurvive()
    {
        IniFile ini(toPath(iniPath));
        // The fixed seed repeats the same passwords on each run with a given standard library, so
        // a failure can be reproduced.
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> length(0, 40);
        // Draws int and casts later, because the standard does not allow char as the type of
        // uniform_int_distribution.
        std::uniform_int_distribution<int> byte(0, 255);
        for (int i = 0; i < 100; ++i) {
            std::string password(static_cast<std::size_t>(length(random)), '\0');
            for (char& c : password)
                c = static_cast<char>(byte(random));
            ini.WriteBytes("Zarvo", "Parol", ScramblePassword(password));
            QCOMPARE(toBytes(UnscramblePassword(ini.ReadBytes("Zarvo", "Parol"))), toBytes(password));
        }
    }

    // Bytes that a line can hold unchanged must not be escaped. Blanks and quotes matter only at
    // the ends of a value, and high bytes are kept even where they are not valid UTF-8.
    void safeBytesWrittenPlainly_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("letters") << QByteArray("gizli");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("blank and quote inside") << QByteArray("a 'b\" c");
        QTest::newRow("high bytes") << QByteArray("\x80\xff\x01");
    }

    void safeBytesWrittenPlainly()
    {
        QFETCH(QByteArray, value);
        IniFile ini(toPath(iniPath));
        ini.WriteBytes("Zarvo", "Parol", toStd(value));
        // Checks the raw line first: ReadString alone could not show that the value was stored
        // without the marker.
        QCOMPARE(contentOf(iniPath), "[Zarvo]\r\nParol=" + value + "\r\n");
        QCOMPARE(toBytes(ini.ReadString("Zarvo", "Parol")), value);
    }

    // A value written by hand reads as ReadString reads it.
    void handWrittenValueReadAsBytes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("Parol=abc") << QByteArray("abc");
        QTest::newRow("blanks and quotes") << QByteArray("Parol =  \" a b\"  ") << QByteArray(" a b");
        QTest::newRow("mismatched quotes") << QByteArray("Parol='ab\"") << QByteArray("'ab\"");
        QTest::newRow("capped") << QByteArray("Parol=" + repeated('p', 2100)) << repeated('p', 2047);
        // The marker counts only when whole hex pairs follow. "xyz" has no hex digits and "616"
        // leaves half a byte over, so both values come back as plain text, marker included.
        QTest::newRow("marker without hex") << QByteArray("Parol={zvhex}xyz") << QByteArray("{zvhex}xyz");
        QTest::newRow("marker with odd hex") << QByteArray("Parol={zvhex}616") << QByteArray("{zvhex}616");
        QTest::newRow("empty") << QByteArray("Parol=") << QByteArray("");
    }

    // Both readers must give the same result for each of these lines, including the trimming, the
    // quotes and the cap.
    void handWrittenValueReadAsBytes()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        QVERIFY(writeFile(iniPath, "[Zarvo]\r\n" + line + "\r\n"));
        IniFile ini(toPath(iniPath));
        QCOMPARE(toBytes(ini.ReadBytes("Zarvo", "Parol")), expected);
        QCOMPARE(toBytes(ini.ReadString("Zarvo", "Parol")), expected);
    }

    // The pairs 00 41 0D 0a decode to NUL, A, CR and LF. Upper and lower case digits both count,
    // and the blanks around the value are dropped before the marker is looked for.
    void escapedFormReadsWithBlanksAndCase()
    {
        QVERIFY(writeFile(iniPath, "[Zarvo]\r\nparol =  {zvhex}00410D0a  \r\n"));
        IniFile ini(toPath(iniPath));
        QCOMPARE(toBytes(ini.ReadBytes("ZARVO", "Parol")), QByteArray("\0A\r\n", 4));
        // ReadBytes takes no default here; a missing key gives an empty string.
        QCOMPARE(ini.ReadBytes("Zarvo", "Missing"), std::string());
    }

private:
    // An optional lets init() and cleanup() decide when the folder exists: destroying a
    // QTemporaryDir removes it with its contents.
    std::optional<QTemporaryDir> dir;
    QString iniPath;
};

// Creates an application object without a GUI, so the tests run with no display. The .moc include
// below is needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_IniFile.moc"
