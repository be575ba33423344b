// The address book of the main window: the load at sign-in, the lookup that addresses the
// compose and send-file windows, and the delete.

#include "app/CreateForms.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "mail/MailMessage.h"
#include "portal/Endpoints.h"
#include "store/ContactListFile.h"
#include "store/IniFile.h"
#include "support/WindowTest.h"
#include "windows/ComposeWindow.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"
#include "windows/SendFileWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <optional>

using namespace zarvo;
using windows::MainWindow;

namespace {

// Contacts as the add-contact dialog writes them, some with odd values, and a deleted one.
const QList<std::pair<QString, QByteArray>> Sections = {
    {"Əli",
     "[Əli]\r\nName=Əli\r\nEmail=eli@zarvo.example\r\nCountry=Azərbaycan\r\nCity=Bakı\r\nAge=30\r\nCins=Kişi\r\nImage=3\r\n"},
    {"Vəli",
     "[Vəli]\r\nName=Vəli\r\nEmail=veli@zarvo.example\r\nCountry=Azərbaycan\r\nCity=Gəncə\r\nAge=25\r\nCins=Kişi\r\nImage="
     "14\r\n"},
    {"Gülnar",
     "[Gülnar]\r\nName=Gülnar\r\nEmail=gulnar@zarvo.example\r\nCountry=Azərbaycan\r\nCity=Şəki\r\nAge=22\r\nCins=Qadın\r\n"
     "Image=7\r\n"},
    {"Köhnə", "[Köhnə]\r\nEmail=kohne@zarvo.example\r\nImage=2\r\n"},
    {"Səhv", "[Səhv]\r\nName=Səhv\r\nEmail=sehv@zarvo.example\r\nImage=beş\r\n"},
    {"Boş", "[Boş]\r\nName=Boş\r\n"},
    {"Böyük", "[Böyük]\r\nName=Böyük\r\nImage=15\r\n"},
};

// The settings file with every section, or (where a list is given) with the sections of the
// contacts it lists only, as the program leaves it when no add or delete was cut short.
QByteArray settingsFor(const std::optional<QByteArray>& list = std::nullopt)
{
    QByteArray settings = "[Zarvo]\r\nUsername=ali\r\n";
    const QStringList listed =
        list ? QString::fromUtf8(*list).split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))) : QStringList();
    for (const auto& [name, text] : Sections) {
        if (!list || listed.contains(name))
            settings += text;
    }
    return settings;
}

}  // namespace

class ContactsTest : public test::WindowTest {
    Q_OBJECT

private:
    QTreeWidget* users() const { return main()->users(); }

    // The list as loaded at sign-in.
    void load(const QByteArray& list) { load(list, settingsFor(list)); }
    void load(const std::optional<QByteArray>& list, const QByteArray& settings)
    {
        QVERIFY(test::writeFile(app_->iniFile(), settings));
        if (list)
            QVERIFY(test::writeFile(listFile(), *list));
        forms_ = app::createForms();
        main()->loadContacts();
    }

    QStringList captions() const { return test::columnTexts(users()); }
    QStringList names() const { return test::itemTexts(main()->userlist()); }

    // The picture number a row shows, -1 for none.
    int imageOf(int row) const
    {
        if (users()->topLevelItem(row)->icon(0).isNull())
            return -1;
        const qint64 key = users()->topLevelItem(row)->icon(0).cacheKey();
        const QList<QIcon>& images = main()->contactPictures();
        for (int i = 0; i < images.size(); ++i)
            if (images[i].cacheKey() == key)
                return i;
        return -2;
    }

    void select(int row) { users()->topLevelItem(row)->setSelected(true); }

private slots:
    void init()
    {
        test::setEndpoints([](portal::Endpoints& e) { e.mailDomain = QStringLiteral("zarvo.example"); });
        QVERIFY(makeFolder());
        // The real contact pictures, so that each number is a picture of its own.
        for (int i = 0; i < 15; ++i)
            QVERIFY(app_->copyAsset(QStringLiteral("icons/%1.ico").arg(i)));
    }

    void cleanup() { endCase(); }

    void loadBuildsRowsInStepWithNames_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<int>>("images");

        QTest::newRow("contacts") << QByteArray("Əli\r\nVəli\r\nGülnar\r\n") << QStringList{"Əli", "Vəli", "Gülnar"}
                                  << QList<int>{3, 14, 7};
        QTest::newRow("empty file") << QByteArray() << QStringList() << QList<int>();
        QTest::newRow("lone LF and CR, no break at the end")
            << QByteArray("Əli\nVəli\rGülnar") << QStringList{"Əli", "Vəli", "Gülnar"} << QList<int>{3, 14, 7};
        QTest::newRow("listed twice") << QByteArray("Əli\r\nVəli\r\nƏli\r\n") << QStringList{"Əli", "Vəli", "Əli"}
                                      << QList<int>{3, 14, 3};
        // Entries without a usable picture number keep their row (picture 0) and the load
        // goes on after them.
        QTest::newRow("not a number") << QByteArray("Əli\r\nSəhv\r\nVəli\r\n") << QStringList{"Əli", "Səhv", "Vəli"}
                                      << QList<int>{3, 0, 14};
        QTest::newRow("no picture number") << QByteArray("Boş\r\nVəli\r\n") << QStringList{"Boş", "Vəli"} << QList<int>{0, 14};
        // A number with no picture shows none, as right after adding it.
        QTest::newRow("beyond the pictures")
            << QByteArray("Böyük\r\nƏli\r\n") << QStringList{"Böyük", "Əli"} << QList<int>{-1, 3};
        QTest::newRow("no section") << QByteArray("Yoxdur\r\nƏli\r\n") << QStringList{"", "Əli"} << QList<int>{0, 3};
    }

    void loadBuildsRowsInStepWithNames()
    {
        QFETCH(QByteArray, list);
        QFETCH(QStringList, captions);
        QFETCH(QList<int>, images);
        desktop::ErrorCapture capture;

        load(list);
        QCOMPARE(this->captions(), captions);
        QCOMPARE(names().size(), captions.size());
        for (int i = 0; i < images.size(); ++i)
            QCOMPARE(imageOf(i), images[i]);
        QCOMPARE(capture.reports(), QStringList());
        QCOMPARE(test::contentOf(listFile()), list);
    }

    // An add or a delete cut short between its two files (a crash, a full disk) is made whole
    // at the start: a contact whose section has its name comes back into the list, a listed name
    // whose section lost its name goes; the list file is written so.
    void loadMakesAnInterruptedChangeWhole_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("list");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("adds cut before the list") << std::optional<QByteArray>("Əli\r\n") << settingsFor()
                                                  << QStringList{"Əli", "Vəli", "Gülnar", "Səhv", "Boş", "Böyük"};
        QTest::newRow("a delete cut before the section") << std::optional<QByteArray>("Köhnə\r\nƏli\r\n") << settingsFor()
                                                         << QStringList{"Əli", "Vəli", "Gülnar", "Səhv", "Boş", "Böyük"};
        QTest::newRow("the first add, before any list")
            << std::optional<QByteArray>() << settingsFor("Vəli\r\n") << QStringList{"Vəli"};
        QTest::newRow("letter case aside") << std::optional<QByteArray>("əLİ\r\n") << settingsFor("Əli\r\n")
                                           << QStringList{"Əli"};
    }

    void loadMakesAnInterruptedChangeWhole()
    {
        QFETCH(std::optional<QByteArray>, list);
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, captions);
        desktop::ErrorCapture capture;
        load(list, settings);
        QCOMPARE(this->captions(), captions);
        QCOMPARE(capture.reports(), QStringList());
        // The file holds the list as shown (the names as listed; a row shows the section's "Name").
        QCOMPARE(names().size(), captions.size());
        QByteArray written;
        for (const QString& name : names())
            written += name.toUtf8() + "\r\n";
        QCOMPARE(test::contentOf(listFile()), written);
    }

    // A loaded list is the user's list from then on, an empty one included: ending the
    // program writes it. A list that could not be read is never written over.
    void loadDecidesWhatEndingWrites()
    {
        load(QByteArray());
        QVERIFY(QFile::remove(listFile()));
        main()->commitSession();
        QCOMPARE(test::contentOf(listFile()), QByteArray());

        app::destroyForms(forms_);
        QVERIFY(QFile::remove(listFile()));
        QVERIFY(QDir(app_->path()).mkdir(QStringLiteral("userlist.zv")));
        forms_ = app::createForms();
        QVERIFY_THROWS_EXCEPTION(std::exception, main()->loadContacts());
        QCOMPARE(users()->topLevelItemCount(), 0);
        QCOMPARE(main()->userlist()->count(), 0);
        main()->commitSession();
        QVERIFY(QFileInfo(listFile()).isDir());
    }

    void deleteSelectedContact_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("middle, from the menu") << QByteArray("Əli\r\nVəli\r\nGülnar\r\n") << 1 << false
                                               << QStringList{"Əli", "Gülnar"} << QByteArray("Əli\r\nGülnar\r\n");
        QTest::newRow("first, Ctrl+Del") << QByteArray("Əli\r\nVəli\r\nGülnar\r\n") << 0 << true << QStringList{"Vəli", "Gülnar"}
                                         << QByteArray("Vəli\r\nGülnar\r\n");
        QTest::newRow("the last one") << QByteArray("Vəli\r\n") << 0 << false << QStringList() << QByteArray();
        // Both rows share one section: the second goes from both lists, the first stays.
        QTest::newRow("listed twice") << QByteArray("Əli\r\nVəli\r\nƏli\r\n") << 2 << false << QStringList{"Əli", "Vəli"}
                                      << QByteArray("Əli\r\nVəli\r\n");
        // After a bad picture number the rows still match the names.
        QTest::newRow("after a bad picture number")
            << QByteArray("Səhv\r\nƏli\r\nVəli\r\n") << 2 << false << QStringList{"Səhv", "Əli"} << QByteArray("Səhv\r\nƏli\r\n");
    }

    void deleteSelectedContact()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, row);
        QFETCH(bool, byKey);
        QFETCH(QStringList, left);
        QFETCH(QByteArray, written);
        load(list);
        const std::string section = users()->topLevelItem(row)->text(0).toStdString();
        desktop::ErrorCapture capture;

        if (byKey) {
            // The list as it shows after the login.
            main()->findChild<QWidget*>(QStringLiteral("Panel2"))->show();
            main()->show();
            QVERIFY(QTest::qWaitForWindowActive(main()));
            users()->setFocus();
            users()->setCurrentItem(users()->topLevelItem(row));
            QTest::keyClick(users(), Qt::Key_Delete, Qt::ControlModifier);
        } else {
            select(row);
            main()->findChild<QAction*>(QStringLiteral("Sil1"))->trigger();
        }

        QCOMPARE(captions(), left);
        QCOMPARE(names(), left);
        QCOMPARE(test::contentOf(listFile()), written);
        // Only "Name" goes; the rest of the section stays.
        QCOMPARE(ini().ReadString(section, "Name"), std::string());
        QVERIFY(!ini().ReadString(section, "Email").empty());
        QCOMPARE(capture.reports(), QStringList());
        // Nothing the user did not choose is chosen now: the same key again deletes nothing.
        QVERIFY(users()->selectedItems().isEmpty());
        if (byKey)
            QTest::keyClick(users(), Qt::Key_Delete, Qt::ControlModifier);
        else
            main()->findChild<QAction*>(QStringLiteral("Sil1"))->trigger();
        QCOMPARE(captions(), left);
        QCOMPARE(test::contentOf(listFile()), written);
    }

    void deleteWithoutSelectionTouchesNothing()
    {
        load("Əli\r\nVəli\r\n");
        const QByteArray settingsBefore = test::contentOf(app_->iniFile());
        QVERIFY(QFile::remove(listFile()));

        main()->findChild<QAction*>(QStringLiteral("Sil1"))->trigger();
        QCOMPARE(captions(), (QStringList{"Əli", "Vəli"}));
        QCOMPARE(names(), (QStringList{"Əli", "Vəli"}));
        QCOMPARE(test::contentOf(app_->iniFile()), settingsBefore);
        QVERIFY(!QFile::exists(listFile()));
    }

    // The list file cannot be written: reported, nothing is deleted (the list and the settings
    // file still agree), and the program carries on.
    void deleteWithRefusedWriteIsReported()
    {
        load("Əli\r\nVəli\r\n");
        QVERIFY(QFile::remove(listFile()));
        QVERIFY(QDir(app_->path()).mkdir(QStringLiteral("userlist.zv")));
        desktop::ErrorCapture capture;
        select(0);
        test::trigger(main(), "Sil1");
        QCOMPARE(capture.reports().size(), 1);
        QVERIFY2(capture.reports().first().contains(listFile()), qPrintable(capture.reports().first()));
        QCOMPARE(names(), (QStringList{"Əli", "Vəli"}));
        QCOMPARE(captions(), (QStringList{"Əli", "Vəli"}));
        QCOMPARE(ini().ReadString("Əli", "Name"), std::string("Əli"));
    }

    void lookupAddressesBothWindows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("address");
        QTest::newRow("contact") << 1 << QStringLiteral("veli@zarvo.example");
        QTest::newRow("no Email") << 2 << QString();
    }

    void lookupAddressesBothWindows()
    {
        QFETCH(int, row);
        QFETCH(QString, address);
        load("Əli\r\nVəli\r\nBoş\r\n");
        auto* to = forms_->compose->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        QVERIFY(to);
        // Whatever the windows held before is replaced.
        to->setText(QStringLiteral("başqa@zarvo.example"));
        forms_->compose->mail().SetRecipients(QStringLiteral("başqa@zarvo.example"));
        forms_->sendFile->mail().SetRecipients(QStringLiteral("başqa@zarvo.example, ikinci@zarvo.example"));

        select(row);
        // As after a login, which enables the contact's entries.
        test::child<QAction>(main(), "Sendmailuser")->setEnabled(true);
        test::trigger(main(), "Sendmailuser");

        QCOMPARE(to->text(), address);
        const QList<mail::Address> expected =
            address.isEmpty() ? QList<mail::Address>() : QList<mail::Address>{mail::Address{QString(), address}};
        QCOMPARE(forms_->compose->mail().Recipients(), expected);
        QCOMPARE(forms_->sendFile->mail().Recipients(), expected);
    }
};

QTEST_MAIN(ContactsTest)
#include "tst_Contacts.moc"
