// What the installed program needs of its own: where "Zarvo.ini" and "userlist.zv" live (next
// to a program in a folder of its own, in the user's data folder for the installed one), the
// tidying of what the old per-user launcher left there, and the desktop identity every window
// carries (desktop file name and icon).

#include "app/Application.h"
#include "app/CreateForms.h"
#include "desktop/AppPaths.h"
#include "desktop/StorePaths.h"
#include "support/AppFolder.h"
#include "windows/Forms.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace zarvo;

namespace {

bool makeFile(const QString& path) { return QDir().mkpath(QFileInfo(path).path()) && test::writeFile(path, "x"); }

mode_t modeOf(const QString& path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

QStringList entries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

}  // namespace

class InstallationTest : public QObject {
    Q_OBJECT

private:
    std::optional<QTemporaryDir> tmp_;
    QString installed() const { return tmp_->filePath(QStringLiteral("root/usr/lib/zarvo-live")); }
    QString dataHome() const { return tmp_->filePath(QStringLiteral("data")); }
    QString userFolder() const { return dataHome() + QStringLiteral("/zarvo-live/"); }

private slots:
    void init()
    {
        tmp_.emplace();
        QVERIFY(tmp_->isValid());
        QVERIFY(QDir().mkpath(installed()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    }
    void cleanup()
    {
        desktop::setExeDirForTesting({});
        qunsetenv("XDG_DATA_HOME");
        tmp_.reset();
    }

    void userDataFolder_data()
    {
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_DATA_HOME") << "/srv/data"
                                       << "/srv/data/zarvo-live/";
        QTest::newRow("XDG_DATA_HOME with a trailing slash") << "/srv/data/"
                                                             << "/srv/data/zarvo-live/";
        QTest::newRow("unset: ~/.local/share") << ""
                                               << "/home/aysel/.local/share/zarvo-live/";
        QTest::newRow("relative: ignored") << "data"
                                           << "/home/aysel/.local/share/zarvo-live/";
    }

    void userDataFolder()
    {
        QFETCH(QString, dataHome);
        QFETCH(QString, expected);
        QCOMPARE(desktop::userDataFolder(dataHome, QStringLiteral("/home/aysel")), expected);
    }

    void whoseFolder_data()
    {
        QTest::addColumn<QString>("programDir");
        QTest::addColumn<bool>("perUser");
        QTest::newRow("a build in a folder of its own") << "build/dev/app" << false;
        QTest::newRow("installed") << "root/usr/lib/zarvo-live" << true;
        QTest::newRow("installed, with a trailing slash") << "root/usr/lib/zarvo-live/" << true;
        QTest::newRow("a folder named like it, elsewhere") << "build/zarvo-live" << false;
        QTest::newRow("a folder that cannot be written") << "read-only" << true;
    }

    void whoseFolder()
    {
        QFETCH(QString, programDir);
        QFETCH(bool, perUser);
        const QString dir = tmp_->filePath(programDir);
        QVERIFY(QDir().mkpath(dir));
        if (programDir == QLatin1String("read-only")) {
            if (::geteuid() == 0)
                QSKIP("root writes regardless of permissions");
            QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        QCOMPARE(desktop::usesUserDataFolder(dir), perUser);
        // The two files follow: next to the program, or in the user's data folder.
        desktop::setExeDirForTesting(dir);
        const QString folder = perUser ? userFolder() : QDir::cleanPath(dir) + QLatin1Char('/');
        QCOMPARE(desktop::storeDir(), folder);
        QCOMPARE(QString::fromStdString(desktop::settingsPath().string()), folder + QStringLiteral("Zarvo.ini"));
        QCOMPARE(QString::fromStdString(desktop::contactListPath().string()), folder + QStringLiteral("userlist.zv"));
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // The installed program makes its folder, private to the user, on the first start.
    void firstStartMakesThePrivateFolder()
    {
        desktop::setExeDirForTesting(installed());
        QVERIFY(!QFileInfo::exists(userFolder()));
        desktop::prepareStoreDir();
        QVERIFY(QFileInfo(userFolder()).isDir());
        QCOMPARE(modeOf(userFolder()), mode_t(0700));
        QCOMPARE(entries(installed()), QStringList{});
    }

    // The old launcher ran a copy of the program from the user's folder, with links to the
    // installed assets beside it. The copy and those links go; the user's files, and anything
    // else there, stay.
    void oldLauncherCopyIsRemoved()
    {
        desktop::setExeDirForTesting(installed());
        const QString f = userFolder();
        QVERIFY(QDir().mkpath(f));
        for (const char* name : {"ZARVO", ".ZARVO.new", "Zarvo.ini", "userlist.zv", "notes.txt"})
            QVERIFY(makeFile(f + QLatin1String(name)));
        for (const char* name : {"pics", "icons", "sounds", "flash", "Skins", "country.txt", "city.txt"})
            QVERIFY(QFile::link(QStringLiteral("/opt/zarvo-live/") + QLatin1String(name), f + QLatin1String(name)));
        QVERIFY(QFile::link(QStringLiteral("/srv/photos"), f + QStringLiteral("photos")));
        QVERIFY(QDir().mkpath(f + QStringLiteral("backup")));
        QVERIFY(makeFile(f + QStringLiteral("backup/ZARVO")));

        desktop::prepareStoreDir();

        QCOMPARE(entries(f), (QStringList{QStringLiteral("Zarvo.ini"), QStringLiteral("backup"), QStringLiteral("notes.txt"),
                                          QStringLiteral("photos"), QStringLiteral("userlist.zv")}));
        QVERIFY(QFileInfo::exists(f + QStringLiteral("backup/ZARVO")));
        // A second start finds nothing more to remove.
        QCOMPARE(desktop::removeOldLauncherCopy(f), 0);
    }

    // A program in a folder of its own is the "ZARVO" there: nothing of that folder is touched.
    void aBuildFolderIsLeftAlone()
    {
        const QString build = tmp_->filePath(QStringLiteral("build/app"));
        QVERIFY(makeFile(build + QStringLiteral("/ZARVO")));
        QVERIFY(QFile::link(QStringLiteral("/opt/zarvo-live/pics"), build + QStringLiteral("/pics")));
        desktop::setExeDirForTesting(build);
        desktop::prepareStoreDir();
        QCOMPARE(entries(build), (QStringList{QStringLiteral("ZARVO"), QStringLiteral("pics")}));
        QVERIFY(!QFileInfo::exists(userFolder()));
    }

    // Every window carries the program's icon at the sizes title bars and task bars ask for,
    // and the application names its desktop entry.
    void everyWindowHasTheProgramsIcon()
    {
        test::AppFolder app;
        QVERIFY(app.isValid());
        app::setDesktopIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("zarvo-live"));
        windows::Forms* forms = app::createForms();
        int seen = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!QRegularExpression(QStringLiteral("^Form[1-8]$")).match(top->objectName()).hasMatch())
                continue;
            ++seen;
            const QIcon icon = top->windowIcon();
            for (const int size : {16, 22, 24, 32, 48}) {
                const QImage image = icon.pixmap(QSize(size, size)).toImage();
                QVERIFY2(image.size() == QSize(size, size), qPrintable(top->objectName()));
                // Drawn, not empty: the tile's centre is opaque.
                QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
            }
            QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
            QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
        }
        QCOMPARE(seen, 8);
        app::destroyForms(forms);
    }
};

QTEST_MAIN(InstallationTest)
#include "tst_Installation.moc"
