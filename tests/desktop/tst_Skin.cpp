/*
 * Checks that Skin takes a style sheet out of a zip archive and lays it on a window, and that the
 * window keeps its look when no sheet can be had. init() makes a temporary folder stand in for the
 * executable's folder, so relative skin names are looked up there. That folder lives as long as
 * the test object, and archives written by one test are still present in the next; the tests keep
 * apart by using different archive names.
 */
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/Skin.h"

#include <zip.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace zarvo::desktop;

namespace {

// A real archive, written with libzip: name -> content.
bool makeZip(const QString& path, const QList<QPair<QByteArray, QByteArray>>& entries)
{
    // libzip does not create missing folders, so the Skins folder is made first.
    QDir().mkpath(QFileInfo(path).path());
    int error = 0;
    // Truncating makes a second call for the same path replace the archive and not add to it.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, content] : entries) {
        // libzip reads the buffer at close time; keep a copy it frees itself.
        void* copy = malloc(size_t(content.size()) + 1);
        // The allocation is one byte larger than the content, so that empty content does not ask
        // for zero bytes.
        memcpy(copy, content.constData(), size_t(content.size()));
        // The final 1 hands the buffer over to libzip, which frees it together with the source.
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE) < 0) {
            // The archive takes over the source only when adding succeeds, so after a failure it
            // still has to be freed here.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // The entries are written to disk only now, so this result decides whether the archive exists.
    return zip_close(archive) == 0;
}

const QByteArray Sheet = "QWidget { background-color: #123456; }";

}  // namespace

class TestSkin : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void init() { setExeDirForTesting(dir_.path()); }
    void cleanup()
    {
        setExeDirForTesting({});
        QVERIFY(takeUnexpectedReportsForTesting().isEmpty());
    }

    void skinFromTheExecutablesFolder()
    {
        QVERIFY(makeZip(dir_.filePath("Skins/Opera_Standard.zip"), {{"skin.qss", Sheet}, {"other.png", "x"}}));
        QWidget window;
        Skin skin(&window, DefaultSkinFile);
        // Constructing a Skin only names the archive; the window is left alone until
        // setActive(true).
        QVERIFY(!skin.Active());
        QVERIFY(window.styleSheet().isEmpty());
        skin.setActive(true);
        QVERIFY(skin.Active());
        QCOMPARE(window.styleSheet(), QString::fromUtf8(Sheet));
        QCOMPARE(skin.archivePath(), dir_.filePath("Skins/Opera_Standard.zip"));

        // The sheet takes effect on the window's children.
        auto* child = new QWidget(&window);
        // Has Qt draw the sheet's background on this child, which is what the pixel taken from its
        // middle shows.
        child->setAttribute(Qt::WA_StyledBackground);
        child->resize(20, 20);
        window.resize(40, 40);
        QCOMPARE(child->grab().toImage().pixelColor(10, 10), QColor("#123456"));

        // Activating again changes nothing.
        window.setStyleSheet(window.styleSheet() + " QLabel { color: red; }");
        // The added label rule serves as a marker: laying the sheet on again would wipe it out.
        const QString before = window.styleSheet();
        skin.setActive(true);
        QCOMPARE(window.styleSheet(), before);
    }

    void missingArchiveLeavesThePlainLook()
    {
        QWidget window;
        Skin skin(&window, "Skins\\Absent.zip");
        // A missing archive leaves the skin inactive and is not reported as an error, which
        // cleanup() confirms.
        skin.setActive(true);
        QVERIFY(!skin.Active());
        QVERIFY(window.styleSheet().isEmpty());

        // Once the archive is there, a later activation takes it.
        QVERIFY(makeZip(dir_.filePath("Skins/Absent.zip"), {{"skin.qss", Sheet}}));
        // The earlier failure is not remembered; each activation looks for the archive again. The
        // backslash in the name finds the file in the Skins folder.
        skin.setActive(true);
        QVERIFY(skin.Active());
        QCOMPARE(window.styleSheet(), QString::fromUtf8(Sheet));
    }

    void archivesThatHoldNoSkin_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // empty: a zip without skin.qss
        // This array is null, while the one in the last row is empty but not null. The test tells
        // them apart with isNull(), so isEmpty() would not do there.
        QTest::newRow("no skin.qss") << QByteArray();
        QTest::newRow("not a zip") << QByteArray("PK but not really a zip archive");
        QTest::newRow("empty file") << QByteArray("");
    }
    void archivesThatHoldNoSkin()
    {
        QFETCH(QByteArray, bytes);
        // The row's name becomes part of the file name, which gives each row a file of its own.
        const QString path = dir_.filePath(QStringLiteral("broken-%1.zip").arg(QTest::currentDataTag()));
        if (bytes.isNull()) {
            QVERIFY(makeZip(path, {{"readme.txt", "hello"}}));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so the bytes are on disk before Skin
            // reads them.
            f.write(bytes);
        }
        QWidget window;
        Skin skin(&window, path);
        skin.setActive(true);
        QVERIFY(!skin.Active());
        QVERIFY(window.styleSheet().isEmpty());
    }

    void skinDirAndCopy()
    {
        QTemporaryDir other;
        // The sheet is found inside a subfolder and whatever the case of its name.
        QVERIFY(makeZip(other.filePath("Skins/Blue.zip"), {{"theme/SKIN.QSS", "QLabel { color: blue; }"}}));
        QWidget mainWindow;
        Skin mainSkin(&mainWindow, "Skins\\Blue.zip");
        // A skin folder set here takes the place of the executable's folder in archivePath().
        mainSkin.setSkinDir(other.path());
        QCOMPARE(mainSkin.archivePath(), other.filePath("Skins/Blue.zip"));

        // The about window and the add-contact dialog copy the main window's skin.
        QWidget about;
        Skin aboutSkin(&about);
        // The copy takes the file name and the folder. aboutSkin is then activated on its own,
        // although mainSkin never was.
        aboutSkin.copyFrom(mainSkin);
        QCOMPARE(aboutSkin.SkinFile(), QStringLiteral("Skins\\Blue.zip"));
        QCOMPARE(aboutSkin.SkinDir(), other.path());
        aboutSkin.setActive(true);
        QVERIFY(aboutSkin.Active());
        QCOMPARE(about.styleSheet(), QStringLiteral("QLabel { color: blue; }"));
    }

    void noSkinFileNoSkin()
    {
        QWidget window;
        Skin skin(&window);
        skin.setActive(true);
        QVERIFY(!skin.Active());
        QVERIFY(window.styleSheet().isEmpty());
    }

    void deactivatingRestoresTheWindowsOwnSheet()
    {
        QVERIFY(makeZip(dir_.filePath("Skins/Own.zip"), {{"skin.qss", Sheet}}));
        QWidget window;
        window.setStyleSheet("QLabel#error { color: red; }");
        Skin skin(&window, "Skins/Own.zip");
        skin.setActive(true);
        // The skin's sheet is added to the window's own rules and does not replace them.
        QVERIFY(window.styleSheet().contains("QLabel#error { color: red; }"));
        QVERIFY(window.styleSheet().contains(QString::fromUtf8(Sheet)));
        skin.setActive(false);
        QVERIFY(!skin.Active());
        QCOMPARE(window.styleSheet(), QStringLiteral("QLabel#error { color: red; }"));
    }

    void changedArchiveIsReadAgain()
    {
        const QString path = dir_.filePath("Skins/Changing.zip");
        QVERIFY(makeZip(path, {{"skin.qss", "QLabel { color: red; }"}}));
        QCOMPARE(readSkinStyleSheet(path), QStringLiteral("QLabel { color: red; }"));
        // The new sheet is longer as well as different, so the change does not have to show in the
        // file's time alone.
        QVERIFY(makeZip(path, {{"skin.qss", "QLabel { color: green; } /* longer */"}}));
        QCOMPARE(readSkinStyleSheet(path), QStringLiteral("QLabel { color: green; } /* longer */"));
        QFile::remove(path);
        // Once the file is gone the result is null, and the text read earlier is not served again.
        QVERIFY(readSkinStyleSheet(path).isNull());
    }
};

QTEST_MAIN(TestSkin)
#include "tst_Skin.moc"
