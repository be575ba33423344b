// The add-contact dialog as the signed-in user meets it: its fields and defaults, the word
// lists, the button state, adding a contact to both files and the main window's list, and the
// names and numbers it refuses.

#include "app/CreateForms.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/WordList.h"
#include "portal/Endpoints.h"
#include "support/WindowTest.h"
#include "windows/AddContactDialog.h"
#include "windows/ClickImage.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"

#include <QCollator>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

using namespace zarvo;
using windows::AddContactDialog;
using windows::MainWindow;

namespace {

// The "key=value" lines of one section of a settings file, in file order.
QStringList sectionLines(const QByteArray& ini, const QString& section)
{
    // A header line switches inside on or off, so only the lines between the wanted header and the
    // next one are collected. A section that is not there gives an empty list.
    QStringList out;
    bool inside = false;
    for (const QByteArray& raw : ini.split('\n')) {
        // The split at LF leaves the CR of each CR LF ending on the line; trimmed() takes it off,
        // so the expected lines are written without it.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // The header is compared exactly, letter case included, so a section is found only
            // under the spelling the file holds. nameDifferingInLetterCase() relies on this.
            inside = line == u'[' + section + u']';
            continue;
        }
        // Blank lines are dropped, so the result tells nothing of empty lines between sections.
        if (inside && !line.isEmpty())
            out << line;
    }
    return out;
}

// The bytes of a word list file holding the text in the given encoding, with its byte order mark
// in front. Any name but the three tested here gives plain UTF-8 without a mark.
QByteArray encoded(const QString& text, const QByteArray& encoding)
{
    // QStringEncoder writes no mark unless asked to, so the two mark bytes are put in front by
    // hand.
    if (encoding == "utf-16le")
        return QByteArray("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE)(text);
    if (encoding == "utf-16be")
        return QByteArray("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE)(text);
    if (encoding == "utf-8 bom")
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    return text.toUtf8();
}

// The settings file before the dialog is used. Cases compare the file with these exact bytes, or
// check that it still begins with them, so key order and CR LF endings matter. Image=3 agrees with
// the icon that startSignedIn() gives the contact's row.
const QByteArray Settings =
    "[Zarvo]\r\nUsername=ali.veli\r\nParol=x\r\nMail=ali.veli@mail.example\r\nYadda saxla=1\r\n"
    "[Vüqar]\r\nName=Vüqar\r\nEmail=vuqar@mail.example\r\nCountry=Azərbaycan\r\nCity=Bakı\r\nAge=30\r\n"
    "Cins=Kişi\r\nImage=3\r\n";

}  // namespace

// Each case gets a fresh folder from init(), writes the files it needs, creates the windows, works
// the dialog through open(), fill() and pressOk(), then looks at three things: the settings file,
// the list file and the main window's two lists. Files the windows read at creation must be in
// place before createForms().
class AddContactTest : public test::WindowTest {
    Q_OBJECT

private:
    // Usable only once forms_ is set: the base class starts it as null, and each case creates the
    // windows itself.
    AddContactDialog* dialog() const { return forms_->addContact; }

    // Hides the base class's control(), which searches the main window. Here the same call
    // searches the dialog, so a control of the main window has to be reached through main().
    template <typename T = QWidget>
    T* control(const char* name) const
    {
        return test::child<T>(dialog(), name);
    }
    QComboBox* combo(const char* name) const { return control<QComboBox>(name); }
    QLineEdit* edit(const char* name) const { return control<QLineEdit>(name); }

    // The program after a good login with one contact, "Vüqar", in both files and lists.
    void startSignedIn()
    {
        // Both files and both lists have to name the same contact, since the cases compare all
        // four afterwards. The files are written first, so the windows are created with them in
        // place.
        QVERIFY(test::writeFile(iniFile(), Settings));
        QVERIFY(test::writeFile(listFile(), "Vüqar\r\n"));
        forms_ = app::createForms();
        // The lists are filled by hand rather than by loadContacts(), so a case starts from a
        // known state that does not depend on how contacts are loaded.
        main()->userlist()->addItem(QStringLiteral("Vüqar"));
        auto* row = new QTreeWidgetItem({QStringLiteral("Vüqar")});
        // The icon is taken from contactPictures() and not read from disk, because imageOf()
        // recognises a picture by its cacheKey, which copies of one QIcon share.
        row->setIcon(0, main()->contactPictures().at(3));
        main()->users()->addTopLevelItem(row);
    }

    // As a click on the main window's iadduser image.
    void open()
    {
        // The signal is emitted directly, so the main window need not be shown or receive a mouse
        // event.
        emit main()->findChild<windows::ClickImage*>(QStringLiteral("iadduser"))->clicked();
        QVERIFY(dialog()->isVisible());
    }

    // Sends the text as key strokes. Text with line ends or NUL is put in with setText() or
    // setEditText() by the cases that need it.
    void fill(const QString& name, const QString& address)
    {
        test::typeKeys(edit("ead"), name);
        test::typeKeys(edit("email"), address);
    }

    // Asks for the enabled button first, because a disabled one swallows the click and the case
    // would then fail later at a less telling check. The click is handled before mouseClick()
    // returns, so callers can check the outcome at once.
    void pressOk()
    {
        auto* ok = control<QPushButton>("TntButton1");
        QVERIFY(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
    }

    // captions() reads the tree with the pictures, names() the plain list. Adding a contact has to
    // change both, so the cases compare them side by side.
    QStringList captions() const { return test::columnTexts(main()->users()); }
    QStringList names() const { return test::itemTexts(main()->userlist()); }

    // The picture number a row shows, -1 for none.
    int imageOf(int row) const
    {
        // Finds the row's icon among contactPictures() by cacheKey, the index being the picture
        // number. The search uses the current main window, so it still works after the windows are
        // created anew.
        const QIcon icon = main()->users()->topLevelItem(row)->icon(0);
        if (icon.isNull())
            return -1;
        const QList<QIcon>& images = main()->contactPictures();
        for (int i = 0; i < images.size(); ++i) {
            if (images[i].cacheKey() == icon.cacheKey())
                return i;
        }
        // An icon that is not one of contactPictures() gives -2, which no case expects, so it
        // cannot pass for "no icon".
        return -2;
    }

    // The picture now in the dialog's Image1, converted to the same format as icon() gives, so
    // that comparing the two is a matter of pixels and not of storage format.
    QImage preview() const
    {
        return control<QLabel>("Image1")->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Reads the icon file itself, which makes the expected picture independent of what the dialog
    // has loaded.
    QImage icon(int n) const
    {
        return QImage(desktop::exePath(QStringLiteral("icons/%1.ico").arg(n)))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

private slots:
    void init()
    {
        // Set before any case creates its windows: the label behind the address field and the
        // addresses written to the settings file are expected to carry this domain.
        test::setEndpoints([](portal::Endpoints& e) { e.mailDomain = QStringLiteral("mail.example"); });
        QVERIFY(makeFolder());
        // Sixteen icons, although the picture box offers only 0 to 14: number 15 can still be
        // typed and has a preview.
        for (int i = 0; i <= 15; ++i)
            QVERIFY(app_->copyAsset(QStringLiteral("icons/%1.ico").arg(i)));
    }

    // endCase() fails a case in which an uncaptured error was reported, so each case that provokes
    // one holds an ErrorCapture while it happens.
    void cleanup() { endCase(); }

    void textsAndDefaults_data()
    {
        // Each row names a control, the Qt property that holds its text, and the text. The
        // property depends on the kind of control: title for a group box, currentText for a combo
        // box, text for the others.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expected");

        QTest::newRow("TntGroupBox1") << "TntGroupBox1" << QByteArray("title") << " Əsas ";
        QTest::newRow("TntLabel2") << "TntLabel2" << QByteArray("text") << "Ad :";
        QTest::newRow("TntLabel1") << "TntLabel1" << QByteArray("text") << "Email :";
        QTest::newRow("Label1") << "Label1" << QByteArray("text") << "@mail.example";
        QTest::newRow("TntGroupBox2") << "TntGroupBox2" << QByteArray("title") << " Məlumatlar ";
        QTest::newRow("TntLabel3") << "TntLabel3" << QByteArray("text") << "Ölkə :";
        QTest::newRow("TntLabel4") << "TntLabel4" << QByteArray("text") << "Şəhər :";
        // This is edit text only, not a chosen item: controlsAtCreation() finds the current index
        // of the same box at -1.
        QTest::newRow("city") << "city" << QByteArray("currentText") << "Baku";
        QTest::newRow("age") << "age" << QByteArray("text") << "Yaş :";
        QTest::newRow("comboage") << "comboage" << QByteArray("currentText") << "18";
        QTest::newRow("cins") << "cins" << QByteArray("text") << "Cins :";
        QTest::newRow("combocins") << "combocins" << QByteArray("currentText") << "Kişi";
        QTest::newRow("TntLabel5") << "TntLabel5" << QByteArray("text") << "Şəkil :";
        QTest::newRow("foto") << "foto" << QByteArray("currentText") << "0";
        QTest::newRow("TntButton1") << "TntButton1" << QByteArray("text") << "OK";
        // The two notice texts are in place from the start, while the panel TntPanel1 is still
        // hidden.
        QTest::newRow("TntLabel6") << "TntLabel6" << QByteArray("text") << "Bu adla istifadəçi adı artıq mövcuddur.";
        QTest::newRow("TntLabel7") << "TntLabel7" << QByteArray("text") << "Xahiş olunur başqa ad seçin.";
        QTest::newRow("Button1") << "Button1" << QByteArray("text") << "OK";
        QTest::newRow("ead") << "ead" << QByteArray("text") << "";
        QTest::newRow("email") << "email" << QByteArray("text") << "";
    }

    void textsAndDefaults()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, property);
        QFETCH(QString, expected);

        forms_ = app::createForms();
        // Reading through property() lets one test serve labels, buttons, edits and boxes without
        // knowing the widget class.
        QCOMPARE(control(name.toLatin1().constData())->property(property.constData()).toString(), expected);
    }

    void controlsAtCreation()
    {
        forms_ = app::createForms();
        QCOMPARE(dialog()->size(), QSize(270, 428));

        QStringList ages;
        // 10 to 70 with both ends, which makes 61 entries; age 25, for example, is at index 15.
        for (int years = 10; years <= 70; ++years)
            ages << QString::number(years);
        QStringList pictures;
        // 0 to 14. The highest number the dialog accepts, 15, is not offered and can only be
        // entered as text.
        for (int n = 0; n <= 14; ++n)
            pictures << QString::number(n);
        const auto items = [](QComboBox* box) {
            QStringList out;
            for (int i = 0; i < box->count(); ++i)
                out << box->itemText(i);
            return out;
        };
        QCOMPARE(items(combo("comboage")), ages);
        QCOMPARE(items(combo("combocins")), (QStringList{"Kişi", "Qadın"}));
        QCOMPARE(items(combo("foto")), pictures);
        // Other cases depend on this: a box that is not editable has no lineEdit() and ignores
        // setEditText().
        for (const char* name : {"country", "city", "comboage", "combocins", "foto"})
            QVERIFY2(combo(name)->isEditable(), name);

        // The lists come sorted; the fourteenth country is chosen, no city is.
        QComboBox* country = combo("country");
        // Compared with the word list in the program folder and not with a fixed number, so the
        // list may grow without changing this test.
        QCOMPARE(country->count(), windows::ReadWordList(file(QStringLiteral("country.txt"))).size());
        QCOMPARE(country->currentIndex(), 13);
        // Together with the count below, this shows that the cities are loaded and merely none is
        // chosen.
        QCOMPARE(combo("city")->currentIndex(), -1);
        QVERIFY(combo("city")->count() > 0);

        auto* image = control<QLabel>("Image1");
        QCOMPARE(image->size(), QSize(76, 81));

        auto* panel = control("TntPanel1");
        // isHidden() and not isVisible(): the dialog itself is not shown yet, so isVisible() would
        // be false for every control in it and prove nothing about the panel.
        QVERIFY(panel->isHidden());
        // The panel has the very rectangle of the first group box, so a change to the size or
        // place of one must be made to the other.
        QCOMPARE(panel->geometry(), control("TntGroupBox1")->geometry());
        QCOMPARE(panel->palette().color(QPalette::Window), QColor(166, 202, 240));
        QVERIFY(control("TntLabel6")->font().bold());
        QVERIFY(control("TntLabel7")->font().bold());
        // The default button is what Return presses, which enterAdds() relies on.
        QVERIFY(control<QPushButton>("TntButton1")->isDefault());

        // The button-state timer runs only while the dialog is shown.
        auto* timer = control<QTimer>("Timer1");
        // The interval is in milliseconds. show() and hide() deliver their events directly, so the
        // timer's state can be checked right after each without waiting.
        QCOMPARE(timer->interval(), 500);
        QVERIFY(!timer->isActive());
        dialog()->show();
        QVERIFY(timer->isActive());
        dialog()->hide();
        QVERIFY(!timer->isActive());
    }

    void buttonNeedsNameAndAddress_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("enabled");

        // Only with both fields filled may the button be enabled; the other three rows cover each
        // field empty and both empty.
        QTest::newRow("both") << "Əli"
                              << "ali" << true;
        QTest::newRow("no name") << ""
                                 << "ali" << false;
        QTest::newRow("no address") << "Əli"
                                    << "" << false;
        QTest::newRow("neither") << ""
                                 << "" << false;
    }

    void buttonNeedsNameAndAddress()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(bool, enabled);

        startSignedIn();
        open();
        auto* ok = control<QPushButton>("TntButton1");
        // Checked before typing, as open() leaves both fields empty.
        QVERIFY(!ok->isEnabled());
        fill(name, address);
        QCOMPARE(ok->isEnabled(), enabled);
        // Emptying a field disables the button again.
        edit("ead")->clear();
        // No events are processed between the clear() and this check, so the 500 ms timer cannot
        // have fired: the button has to follow the change of text itself.
        QVERIFY(!ok->isEnabled());
    }

    void sortsByAzerbaijaniAlphabet()
    {
        // Written before the windows are created, because the dialog loads its lists at creation.
        // The words are out of order on purpose, one for each letter whose place is tested.
        QVERIFY(
            test::writeFile(file(QStringLiteral("country.txt")),
                            "Zaqatala\r\nƏlibəyli\r\nİsmayıllı\r\nÇin\r\nIğdır\r\nEcemiş\r\nHacıqabul\r\nXaçmaz\r\nCəbrayıl\r\n"
                            "Füzuli\r\nŞəki\r\nSabirabad\r\nQax\r\nKürdəmir\r\n"));
        forms_ = app::createForms();
        QComboBox* country = combo("country");
        QStringList items;
        for (int i = 0; i < country->count(); ++i)
            items << country->itemText(i);
        QCOMPARE(items, (QStringList{"Cəbrayıl", "Çin", "Ecemiş", "Əlibəyli", "Füzuli", "Hacıqabul", "Xaçmaz", "Iğdır",
                                     "İsmayıllı", "Kürdəmir", "Qax", "Sabirabad", "Şəki", "Zaqatala"}));
        // The file has exactly fourteen words, the fewest for which a country is chosen, so index
        // 13 is the last one after sorting.
        QCOMPARE(country->currentText(), QStringLiteral("Zaqatala"));
    }

    void wordListsByByteOrderMark_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");

        // Uses CR LF, a lone CR and a lone LF in one text. The CR LF at the end closes the last
        // word and must not add an empty one.
        const QString mixed = QStringLiteral("Şəki\r\nBakı\rGəncə\nQuba\r\n");
        const QStringList cities{"Şəki", "Bakı", "Gəncə", "Quba"};
        for (const char* encoding : {"utf-16le", "utf-16be", "utf-8 bom", "none"}) {
            QTest::addRow("%s", encoding) << QByteArray(encoding) << mixed << cities;
            // A last word without a line end still counts as a line.
            QTest::addRow("%s, last line unended", encoding)
                << QByteArray(encoding) << QStringLiteral("Ağdam\r\nİsmayıllı") << QStringList{"Ağdam", "İsmayıllı"};
            // CR LF is one line end, but LF CR is two. The text reads as a, empty, b, empty, c,
            // empty, then d ended by LF and an empty line ended by the final CR, which makes eight
            // entries.
            QTest::addRow("%s, empty lines kept", encoding) << QByteArray(encoding) << QStringLiteral("a\r\n\r\nb\n\nc\r\rd\n\r")
                                                            << QStringList{"a", "", "b", "", "c", "", "d", ""};
            // With an encoding that has a mark, the file holds just the mark, and that too must
            // give no lines at all.
            QTest::addRow("%s, empty", encoding) << QByteArray(encoding) << QString() << QStringList();
        }
        // A lone mark-like byte is text, not a mark.
        QTest::newRow("no mark, Latin-1 lookalike") << QByteArray("none") << QStringLiteral("ÿþ") << QStringList{"ÿþ"};
    }

    void wordListsByByteOrderMark()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QString, text);
        QFETCH(QStringList, lines);

        const QByteArray bytes = encoded(text, encoding);
        // The decoder is tested alone first, in file order, so a failure here is told apart from
        // one in the dialog's loading or sorting.
        QCOMPARE(windows::decodeWordList(bytes), lines);

        // The dialog loads both lists the same way, sorted.
        QVERIFY(test::writeFile(file(QStringLiteral("country.txt")), bytes));
        QVERIFY(test::writeFile(file(QStringLiteral("city.txt")), bytes));
        forms_ = app::createForms();
        QStringList sorted = lines;
        // The expected order comes from the same alphabet as in sortsByAzerbaijaniAlphabet(). The
        // sort is stable, so words the collator counts as equal keep their file order.
        QCollator collator{QLocale(QLocale::Azerbaijani, QLocale::Azerbaijan)};
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        for (const char* name : {"country", "city"}) {
            QStringList items;
            for (int i = 0; i < combo(name)->count(); ++i)
                items << combo(name)->itemText(i);
            QCOMPARE(items, sorted);
        }
        // The city text does not depend on the list: it is there even for the rows with an empty
        // file.
        QCOMPARE(combo("city")->currentText(), QStringLiteral("Baku"));
        // Fewer than fourteen countries: none is chosen.
        QCOMPARE(combo("country")->currentIndex(), -1);
    }

    void missingWordListIsReported_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("countriesLoaded");

        // The countries are read before the cities, and the first failure ends the loading.
        // Without country.txt both lists stay empty; without city.txt the countries are there, but
        // none is chosen because that step comes after both.
        QTest::newRow("country.txt") << "country.txt" << false;
        QTest::newRow("city.txt") << "city.txt" << true;
    }

    void missingWordListIsReported()
    {
        QFETCH(QString, missing);
        QFETCH(bool, countriesLoaded);

        QVERIFY(QFile::remove(file(missing)));
        // Must exist before createForms(), since the report is made while the windows are being
        // created.
        desktop::ErrorCapture capture;
        forms_ = app::createForms();
        // One report and not two, even when both lists stay empty.
        QCOMPARE(capture.reports().size(), 1);
        QVERIFY2(capture.reports().first().contains(missing), qPrintable(capture.reports().first()));
        // The program goes on; the lists not loaded stay empty and no country is chosen.
        QCOMPARE(combo("country")->count() > 0, countriesLoaded);
        QCOMPARE(combo("city")->count(), 0);
        QCOMPARE(combo("country")->currentIndex(), -1);
        QCOMPARE(combo("city")->currentText(), QStringLiteral("Baku"));
        // The other windows have to exist as well: a missing list must not stop the creation
        // halfway.
        QVERIFY(main() && forms_->profilePicture);
    }

    void addContact_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("image");  // the row's icon, -1 for none

        QTest::newRow("chosen from the list") << "5" << 5;
        QTest::newRow("first") << "0" << 0;
        // 15 is inside the accepted range, so the contact is saved with Image=15, yet its row has
        // no icon.
        QTest::newRow("15 is typed, shows no icon") << "15" << -1;
    }

    void addContact()
    {
        QFETCH(QString, picture);
        QFETCH(int, image);

        startSignedIn();
        open();
        fill(QStringLiteral("Şəhla Məmmədova"), QStringLiteral("sehla"));
        combo("country")->setCurrentIndex(2);
        // Read back from the box, because the name at index 2 depends on the word list in the
        // folder.
        const QString country = combo("country")->currentText();
        combo("city")->setEditText(QStringLiteral("Gəncə"));
        // The index is looked up by text, so the case does not depend on where the ages start.
        combo("comboage")->setCurrentIndex(combo("comboage")->findText(QStringLiteral("25")));
        combo("combocins")->setCurrentIndex(1);
        // Set as text and not by index, because 15 has no entry in the box.
        combo("foto")->setEditText(picture);
        pressOk();

        QVERIFY(dialog()->isHidden());
        const QByteArray ini = test::contentOf(iniFile());
        // A new section gets its keys in this order. Only the part before the @ was typed; the
        // dialog adds the domain.
        QCOMPARE(sectionLines(ini, QStringLiteral("Şəhla Məmmədova")),
                 (QStringList{"Name=Şəhla Məmmədova", "Email=sehla@mail.example", "Country=" + country, "City=Gəncə", "Age=25",
                              "Cins=Qadın", "Image=" + picture}));
        // The new section comes at the end; the others are untouched.
        QVERIFY(ini.startsWith(Settings));
        QCOMPARE(captions(), (QStringList{"Vüqar", "Şəhla Məmmədova"}));
        QCOMPARE(imageOf(0), 3);
        QCOMPARE(imageOf(1), image);
        QCOMPARE(names(), (QStringList{"Vüqar", "Şəhla Məmmədova"}));
        // The name is added at the end of the list file with a CR LF of its own, and the first
        // line stays.
        QCOMPARE(test::contentOf(listFile()), QStringLiteral("Vüqar\r\nŞəhla Məmmədova\r\n").toUtf8());
        // A row as high as one with a picture, its caption clear of the next row.
        const auto rowHeight = [this](int row) {
            return main()->users()->visualItemRect(main()->users()->topLevelItem(row)).height();
        };
        const int height = rowHeight(1);
        // Row 0 has a picture. In the row for 15 the new contact has none, and must still be as
        // high.
        QCOMPARE(height, rowHeight(0));

        // At the next start it looks the same as now.
        app::destroyForms(forms_);
        forms_ = app::createForms();
        // Fills the new windows' lists from the two files, so what follows proves that the files
        // alone are enough to bring back names, pictures and row heights.
        main()->loadContacts();
        QCOMPARE(captions(), (QStringList{"Vüqar", "Şəhla Məmmədova"}));
        QCOMPARE(imageOf(1), image);
        QCOMPARE(rowHeight(1), height);
    }

    void enterAdds_data()
    {
        QTest::addColumn<QString>("field");

        QTest::newRow("in the address") << "email";
        QTest::newRow("in a list box") << "city";
    }

    void enterAdds()
    {
        QFETCH(QString, field);

        startSignedIn();
        open();
        // Focus and Return need an active window, so the case waits for it before typing.
        QVERIFY(QTest::qWaitForWindowActive(dialog()));
        fill(QStringLiteral("Elnur"), QStringLiteral("elnur"));
        QWidget* target = control(field.toLatin1().constData());
        // A combo box passes typing to its inner line edit, so the key is sent there, where a
        // user's key press would arrive.
        if (auto* box = qobject_cast<QComboBox*>(target))
            target = box->lineEdit();
        target->setFocus();
        // The key goes to the field and not to the button, so the contact is added only if Return
        // reaches the dialog's default button.
        QTest::keyClick(target, Qt::Key_Return);
        QVERIFY(dialog()->isHidden());
        QCOMPARE(names(), (QStringList{"Vüqar", "Elnur"}));
    }

    // A contact whose delete could not remove its name from the settings file (a full disk) is
    // gone from the list: the name is free again, and adding it writes over the old section.
    void nameFreeOnceTheListDropsIt()
    {
        startSignedIn();
        // takeItem() and takeTopLevelItem() hand the item over to the caller, hence the delete.
        // Both files keep the contact, so the name is in use on disk but not in the lists.
        delete main()->userlist()->takeItem(0);
        delete main()->users()->takeTopLevelItem(0);
        open();
        fill(QStringLiteral("Vüqar"), QStringLiteral("yeni"));
        pressOk();
        QVERIFY(dialog()->isHidden());
        // One entry, not two: the lists decide whether a name is taken, not the settings file.
        QCOMPARE(names(), QStringList{"Vüqar"});
        QCOMPARE(ini().ReadString("Vüqar", "Email"), std::string("yeni@mail.example"));
    }

    void duplicateNameRefused()
    {
        startSignedIn();
        open();
        // The address differs from the stored one, so it is the name alone that gets the entry
        // refused.
        fill(QStringLiteral("Vüqar"), QStringLiteral("other"));
        pressOk();

        QVERIFY(dialog()->isVisible());
        QVERIFY(control("TntPanel1")->isVisible());
        QCOMPARE(control<QLabel>("TntLabel6")->text(), QStringLiteral("Bu adla istifadəçi adı artıq mövcuddur."));
        QCOMPARE(control<QLabel>("TntLabel7")->text(), QStringLiteral("Xahiş olunur başqa ad seçin."));
        // A refusal comes before any writing, so both files must be the same byte for byte.
        QCOMPARE(test::contentOf(iniFile()), Settings);
        QCOMPARE(test::contentOf(listFile()), QByteArray("Vüqar\r\n"));
        QCOMPARE(captions(), QStringList{"Vüqar"});
        QCOMPARE(names(), QStringList{"Vüqar"});
        // The fields stay as they were; the notice's OK hides it.
        QCOMPARE(edit("ead")->text(), QStringLiteral("Vüqar"));
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
        QVERIFY(control("TntPanel1")->isHidden());
        QVERIFY(dialog()->isVisible());
    }

    // The duplicate test counts letter case, the settings file does not: the new values go
    // into the existing section and the list holds both names.
    void nameDifferingInLetterCase()
    {
        startSignedIn();
        open();
        fill(QStringLiteral("VÜQAR"), QStringLiteral("boyuk"));
        combo("foto")->setEditText(QStringLiteral("9"));
        pressOk();

        QVERIFY(dialog()->isHidden());
        const QByteArray ini = test::contentOf(iniFile());
        // Both spellings start with V, so a second section under the new spelling would make this
        // 2.
        QCOMPARE(ini.count("[V"), 1);
        // The section is found under its old spelling, so the header was kept while the values
        // below it, Name included, are the new ones.
        QCOMPARE(sectionLines(ini, QStringLiteral("Vüqar")).mid(0, 2), (QStringList{"Name=VÜQAR", "Email=boyuk@mail.example"}));
        QVERIFY(sectionLines(ini, QStringLiteral("Vüqar")).contains(QStringLiteral("Image=9")));
        QCOMPARE(names(), (QStringList{"Vüqar", "VÜQAR"}));
        QCOMPARE(captions(), (QStringList{"Vüqar", "VÜQAR"}));
        QCOMPARE(imageOf(1), 9);
        QCOMPARE(test::contentOf(listFile()), QStringLiteral("Vüqar\r\nVÜQAR\r\n").toUtf8());
    }

    // A deleted contact keeps its section without "Name": adding it again rewrites every key.
    void reAddingDeletedContact()
    {
        // startSignedIn() is not used here, as the lists have to be empty for the name to be free.
        QVERIFY(test::writeFile(iniFile(),
                                "[Zarvo]\r\nYadda saxla=1\r\n[Nigar]\r\nEmail=old@mail.example\r\nCountry=Türkiyə\r\n"
                                "City=İzmir\r\nAge=40\r\nCins=Kişi\r\nImage=11\r\n"));
        QVERIFY(test::writeFile(listFile(), QByteArray()));
        forms_ = app::createForms();
        open();
        fill(QStringLiteral("Nigar"), QStringLiteral("nigar"));
        combo("city")->setEditText(QStringLiteral("Şamaxı"));
        combo("combocins")->setCurrentIndex(1);
        combo("foto")->setEditText(QStringLiteral("2"));
        pressOk();

        QVERIFY(dialog()->isHidden());
        // Keys already in the section keep their places and get new values; the missing Name is
        // added after them, hence its place at the end. Age and country were not touched, so they
        // are the dialog's defaults.
        QCOMPARE(sectionLines(test::contentOf(iniFile()), QStringLiteral("Nigar")),
                 (QStringList{"Email=nigar@mail.example", "Country=" + combo("country")->currentText(), "City=Şamaxı", "Age=18",
                              "Cins=Qadın", "Image=2", "Name=Nigar"}));
        QCOMPARE(names(), QStringList{"Nigar"});
        QCOMPARE(test::contentOf(listFile()), QByteArray("Nigar\r\n"));
    }

    void reopeningKeepsDetailsButEmptiesNameAndAddress()
    {
        startSignedIn();
        open();
        fill(QStringLiteral("Elnur"), QStringLiteral("elnur"));
        combo("country")->setCurrentIndex(5);
        const QString country = combo("country")->currentText();
        combo("city")->setEditText(QStringLiteral("Lənkəran"));
        combo("comboage")->setCurrentIndex(combo("comboage")->findText(QStringLiteral("33")));
        combo("combocins")->setCurrentIndex(1);
        combo("foto")->setCurrentIndex(7);
        // Checked right after the choice: the preview changes with the box and does not wait for
        // OK.
        QCOMPARE(preview(), icon(7));
        pressOk();
        QVERIFY(dialog()->isHidden());

        open();
        QCOMPARE(edit("ead")->text(), QString());
        QCOMPARE(edit("email")->text(), QString());
        // Opening again puts the picture number back to 0 but leaves the preview alone, so further
        // down icon 7 is still expected. The other boxes keep what the last entry had.
        QCOMPARE(combo("foto")->currentText(), QStringLiteral("0"));
        QVERIFY(control("TntPanel1")->isHidden());
        QCOMPARE(combo("country")->currentText(), country);
        QCOMPARE(combo("city")->currentText(), QStringLiteral("Lənkəran"));
        QCOMPARE(combo("comboage")->currentText(), QStringLiteral("33"));
        QCOMPARE(combo("combocins")->currentText(), QStringLiteral("Qadın"));
        QCOMPARE(preview(), icon(7));
        QVERIFY(!control<QPushButton>("TntButton1")->isEnabled());
    }

    void reopeningHidesNotice()
    {
        startSignedIn();
        open();
        fill(QStringLiteral("Vüqar"), QStringLiteral("x"));
        pressOk();
        QVERIFY(control("TntPanel1")->isVisible());
        // Closed with the notice still up, so hiding it is left to the next opening.
        dialog()->close();
        QVERIFY(dialog()->isHidden());
        open();
        QVERIFY(control("TntPanel1")->isHidden());
    }

    void previewFollowsPictureNumber_data()
    {
        QTest::addColumn<QString>("text");
        // Typing passes through each shorter text, setting does not. This matters for 16 and 05:
        // typed, they would go through 1 and 0, which have pictures of their own, and icon 4 would
        // not be kept.
        QTest::addColumn<bool>("typed");  // else set as a whole
        QTest::addColumn<int>("shown");   // -1: the preview keeps icon 4

        QTest::newRow("typed 15") << "15" << true << 15;
        QTest::newRow("typed 12") << "12" << true << 12;
        QTest::newRow("typed -1") << "-1" << true << -1;
        QTest::newRow("typed x") << "x" << true << -1;
        QTest::newRow("16") << "16" << false << -1;
        QTest::newRow("05") << "05" << false << -1;
    }

    void previewFollowsPictureNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, typed);
        QFETCH(int, shown);

        startSignedIn();
        open();
        combo("foto")->setCurrentIndex(4);
        QCOMPARE(preview(), icon(4));
        if (typed) {
            QLineEdit* line = combo("foto")->lineEdit();
            // Empties the field by key strokes first; an empty text has no picture either, so icon
            // 4 has to stay through this as well.
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Backspace);
            test::typeKeys(line, text);
        } else {
            combo("foto")->setEditText(text);
        }
        // An editable box may complete what is typed, so this makes sure the text is the intended
        // one before the preview is judged.
        QCOMPARE(combo("foto")->currentText(), text);
        QCOMPARE(preview(), icon(shown < 0 ? 4 : shown));
    }

    void missingIconIsReported()
    {
        // Removed before the windows are created, so nothing can have loaded it earlier.
        QVERIFY(QFile::remove(file(QStringLiteral("icons/6.ico"))));
        startSignedIn();
        open();
        combo("foto")->setCurrentIndex(2);
        // Started only now: a report made while creating or opening the windows would not be
        // captured, and endCase() would fail the case. Only choosing the missing picture may
        // report.
        desktop::ErrorCapture capture;
        combo("foto")->setCurrentIndex(6);
        QCOMPARE(capture.reports().size(), 1);
        QCOMPARE(preview(), icon(2));
    }

    void refusedInputLeavesFilesUnchanged_data()
    {
        // field is the control that gets the bad text; all others hold a valid entry, so the
        // expected notice can have one cause only.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");

        const QString blank = QStringLiteral("Ad boş ola bilməz.");
        const QString badName = QStringLiteral("Adda \"]\" işarəsi və ya sətir sonu ola bilməz.");
        const QString badField = QStringLiteral("Xanalarda sətir sonu ola bilməz.");
        const QString badPicture = QStringLiteral("Şəkil nömrəsi 0 ilə 15 arasında tam ədəd olmalıdır.");

        // The button counts blanks as text and is enabled, as pressOk() requires; the name is
        // refused only after the click.
        QTest::newRow("blank name") << "ead"
                                    << "   " << blank;
        QTest::newRow("name with ]") << "ead"
                                     << "Ad]Soyad" << badName;
        // Set between brackets as a header, this name would give two lines, "[x]" and "[Zarvo]",
        // and the keys after it would belong to the program's own section.
        QTest::newRow("name planting a section") << "ead"
                                                 << "x]\r\n[Zarvo" << badName;
        QTest::newRow("name with LF") << "ead"
                                      << "Ad\nSoyad" << badName;
        QTest::newRow("name with CR") << "ead"
                                      << "Ad\rSoyad" << badName;
        // The NUL is joined on as a QChar, because a plain C string would end at it.
        QTest::newRow("name with NUL") << "ead" << QStringLiteral("Ad") + QChar(u'\0') + QStringLiteral("x") << badName;
        // Written as it is, this address would break into two lines, the second starting with
        // "Image=3", a key of its own.
        QTest::newRow("address with LF") << "email"
                                         << "a\nImage=3" << badField;
        QTest::newRow("country with CR") << "country"
                                         << "Azərbaycan\rX" << badField;
        QTest::newRow("city with NUL") << "city" << QStringLiteral("Bakı") + QChar(u'\0') << badField;
        QTest::newRow("age with LF") << "comboage"
                                     << "1\n8" << badField;
        QTest::newRow("sex with CR LF") << "combocins"
                                        << "Kişi\r\nImage=1" << badField;
        QTest::newRow("picture 16") << "foto"
                                    << "16" << badPicture;
        QTest::newRow("picture -1") << "foto"
                                    << "-1" << badPicture;
        // 05 and the next row's number with a blank in front both mean 5, but only the plain
        // spelling of a number is accepted.
        QTest::newRow("picture 05") << "foto"
                                    << "05" << badPicture;
        QTest::newRow("picture with blank") << "foto"
                                            << " 5" << badPicture;
        QTest::newRow("picture not a number") << "foto"
                                              << "beş" << badPicture;
        QTest::newRow("picture empty") << "foto"
                                       << "" << badPicture;
    }

    void refusedInputLeavesFilesUnchanged()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, notice);

        startSignedIn();
        open();
        fill(QStringLiteral("Aydın"), QStringLiteral("aydin"));
        QWidget* target = control(field.toLatin1().constData());
        // The cast gives null for a combo box, which sends those fields to the other branch. The
        // text is set directly because line ends and NUL cannot be typed into one line.
        if (auto* line = qobject_cast<QLineEdit*>(target))
            line->setText(text);
        else
            qobject_cast<QComboBox*>(target)->setEditText(text);
        pressOk();

        QVERIFY(dialog()->isVisible());
        QVERIFY(control("TntPanel1")->isVisible());
        QCOMPARE(control<QLabel>("TntLabel6")->text(), notice);
        QCOMPARE(test::contentOf(iniFile()), Settings);
        QCOMPARE(test::contentOf(listFile()), QByteArray("Vüqar\r\n"));
        QCOMPARE(captions(), QStringList{"Vüqar"});
        QCOMPARE(names(), QStringList{"Vüqar"});

        // Put right, the same entry is added; the duplicate notice's texts come back.
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
        // Every field is set again, whichever one was bad, so the same lines serve all rows.
        edit("ead")->setText(QStringLiteral("Aydın"));
        edit("email")->setText(QStringLiteral("aydin"));
        combo("country")->setCurrentIndex(0);
        combo("city")->setEditText(QStringLiteral("Bakı"));
        combo("comboage")->setCurrentIndex(0);
        combo("combocins")->setCurrentIndex(0);
        combo("foto")->setCurrentIndex(1);
        pressOk();
        QVERIFY(dialog()->isHidden());
        QCOMPARE(names(), (QStringList{"Vüqar", "Aydın"}));
        open();
        // The name is now taken, so this brings up the duplicate notice, whose first label last
        // held another text. It has to be set anew each time the notice is shown.
        fill(QStringLiteral("Aydın"), QStringLiteral("b"));
        pressOk();
        QCOMPARE(control<QLabel>("TntLabel6")->text(), QStringLiteral("Bu adla istifadəçi adı artıq mövcuddur."));
        QCOMPARE(control<QLabel>("TntLabel7")->text(), QStringLiteral("Xahiş olunur başqa ad seçin."));
    }

    // A refused write is reported; the lists stay in step with each other.
    void refusedWriteIsReported()
    {
        startSignedIn();
        // A folder under the file's name makes writing fail without relying on access rights. The
        // file has to go first, since mkdir() fails while the name is in use, and startSignedIn()
        // has to come before, since it writes that file.
        QVERIFY(QFile::remove(iniFile()));
        QVERIFY(QDir().mkdir(iniFile()));  // the settings file cannot be written
        open();
        fill(QStringLiteral("Aydın"), QStringLiteral("aydin"));
        // Covers only the click, so the one report counted below comes from the refused write.
        desktop::ErrorCapture capture;
        pressOk();
        QCOMPARE(capture.reports().size(), 1);
        QVERIFY2(capture.reports().first().startsWith(QStringLiteral("Unable to write to")),
                 qPrintable(capture.reports().first()));
        // The dialog stays open, and since the settings could not be written, neither the list
        // file nor either list may gain the name.
        QVERIFY(dialog()->isVisible());
        QCOMPARE(captions(), QStringList{"Vüqar"});
        QCOMPARE(names(), QStringList{"Vüqar"});
        QCOMPARE(test::contentOf(listFile()), QByteArray("Vüqar\r\n"));
    }
};

QTEST_MAIN(AddContactTest)
#include "tst_AddContact.moc"
