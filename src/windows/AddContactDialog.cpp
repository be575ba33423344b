#include "windows/AddContactDialog.h"

#include "desktop/Accessible.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/Pictures.h"
#include "desktop/Placement.h"
#include "desktop/StorePaths.h"
#include "desktop/WordList.h"
#include "mail/LineBreaks.h"
#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "store/SettingsKeys.h"
#include "windows/FieldBytes.h"
#include "windows/MainWindow.h"
#include "windows/ToolWindow.h"

#include "windows/Colours.h"

#include "windows/Controls.h"

#include <QCollator>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <optional>

namespace zarvo::windows {

namespace keys = store::keys;

namespace {

constexpr int ClientWidth = 270;
constexpr int ClientHeight = 428;

// The picture numbers the preview and the contact list know: exactly "0" to "15".
std::optional<int> pictureNumber(const QString& text)
{
    // The text is compared with each number's own spelling instead of being converted, so "03",
    // "+3" and " 3" are refused although they would convert to 3.
    for (int n = 0; n <= 15; ++n) {
        if (text == QString::number(n))
            return n;
    }
    return std::nullopt;
}

QStringList sortedWords(QStringList words)
{
    // Sorted by plain character codes, words that begin with letters such as Ç, Ş or Ə would come
    // after Z; the Azerbaijani collation puts them in their place in the alphabet.
    QCollator collator{QLocale(QLocale::Azerbaijani, QLocale::Azerbaijan)};
    std::stable_sort(words.begin(), words.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return words;
}

}  // namespace

AddContactDialog::AddContactDialog(QWidget* parent) : QWidget(parent), skin(this)
{
    setupToolWindow(this, QStringLiteral("Form4"), QStringLiteral("Istifadeci elave et"), ClientWidth, ClientHeight);

    // The main group has to exist before buildNotice, which copies its geometry.
    buildMainGroup();
    buildDetailsGroup();

    addButton = new QPushButton(QStringLiteral("OK"), this);
    addButton->setObjectName(QStringLiteral("TntButton1"));
    // With margins of 8 and 10 the button lands at x 174, y 392, below the details group, which
    // ends at 134 + 226 = 360.
    addButton->setGeometry(ClientWidth - 8 - 88, ClientHeight - 10 - 26, 88, 26);
    addButton->setDefault(true);
    connect(addButton, &QPushButton::clicked, this, &AddContactDialog::addContact);

    buildNotice();

    // Enter presses the focused button, else the default button.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // The dialog is a plain QWidget, and Qt acts on a default button only in a QDialog, so
        // Enter needs these shortcuts. Return and the keypad's Enter are different keys and get
        // one each.
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            auto* focused = qobject_cast<QPushButton*>(focusWidget());
            // While the notice has the focus, Enter presses its OK button. The visibility test
            // passes over a notice button that is hidden again, and the press then goes to
            // addButton.
            QPushButton* button = focused && focused->isVisible() ? focused : addButton;
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
    }

    // Checked on every change of the two fields and, while shown, every half second.
    addButtonTimer = buttonStateTimer(this, [this] { updateAddButton(); });
    connect(nameEdit, &QLineEdit::textChanged, this, &AddContactDialog::updateAddButton);
    connect(emailEdit, &QLineEdit::textChanged, this, &AddContactDialog::updateAddButton);
    updateAddButton();

    // Each call places one field directly after another, so the calls form a chain from the name
    // to the add button; a new field has to be linked in on both sides.
    setTabOrder(nameEdit, emailEdit);
    setTabOrder(emailEdit, countryCombo);
    setTabOrder(countryCombo, cityCombo);
    setTabOrder(cityCombo, ageCombo);
    setTabOrder(ageCombo, genderCombo);
    setTabOrder(genderCombo, pictureCombo);
    setTabOrder(pictureCombo, addButton);

    loadWordLists();
    takeLineBreaksAsSpaces(this);
}

QLabel* AddContactDialog::label(const char* name, const QString& text, QWidget* parent, QRect geometry)
{
    return placed<QLabel>(parent, name, geometry, text);
}

QComboBox* AddContactDialog::comboBox(const char* name, QWidget* parent, QRect geometry)
{
    auto* box = placed<QComboBox>(parent, name, geometry);
    // Typed text is kept as the field's text, never added to the list.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(16);
    return box;
}

void AddContactDialog::buildMainGroup()
{
    nameGroup = new QGroupBox(QStringLiteral(" Əsas "), this);
    nameGroup->setObjectName(QStringLiteral("TntGroupBox1"));
    nameGroup->setGeometry(8, 8, ClientWidth - 16, 118);

    nameLabel = label("TntLabel2", QStringLiteral("Ad :"), nameGroup, QRect(12, 22, 200, 16));
    nameEdit = new QLineEdit(nameGroup);
    nameEdit->setObjectName(QStringLiteral("ead"));
    nameEdit->setGeometry(12, 40, 230, 22);

    emailLabel = label("TntLabel1", QStringLiteral("Email :"), nameGroup, QRect(12, 68, 200, 16));
    emailEdit = new QLineEdit(nameGroup);
    emailEdit->setObjectName(QStringLiteral("email"));
    emailEdit->setGeometry(12, 86, 112, 22);
    // The user types only the part before the "@"; saveContact joins the same domain to it.
    emailNote = label("Label1", QLatin1Char('@') + portal::endpoints().mailDomain, nameGroup, QRect(128, 86, 116, 22));
}

void AddContactDialog::buildDetailsGroup()
{
    detailsGroup = new QGroupBox(QStringLiteral(" Məlumatlar "), this);
    detailsGroup->setObjectName(QStringLiteral("TntGroupBox2"));
    detailsGroup->setGeometry(8, 134, ClientWidth - 16, 226);

    // Rows are 40 pixels apart: row(2) is 26 + 80 = 106, and its label starts 3 pixels lower, at
    // 109.
    const auto row = [](int i) { return 26 + 40 * i; };
    const auto labelAt = [row](int i) { return QRect(12, row(i) + 3, 62, 16); };
    countryLabel = label("TntLabel3", QStringLiteral("Ölkə :"), detailsGroup, labelAt(0));
    countryCombo = comboBox("country", detailsGroup, QRect(76, row(0), 166, 22));
    cityLabel = label("TntLabel4", QStringLiteral("Şəhər :"), detailsGroup, labelAt(1));
    cityCombo = comboBox("city", detailsGroup, QRect(76, row(1), 166, 22));
    cityCombo->setEditText(QStringLiteral("Baku"));

    ageLabel = label("age", QStringLiteral("Yaş :"), detailsGroup, labelAt(2));
    ageCombo = comboBox("comboage", detailsGroup, QRect(76, row(2), 64, 22));
    for (int years = 10; years <= 70; ++years)
        ageCombo->addItem(QString::number(years));
    // Looked up by its text, so the start age stays 18 if the range above changes; with ages from
    // 10 it is item 8.
    ageCombo->setCurrentIndex(ageCombo->findText(QStringLiteral("18")));

    genderLabel = label("cins", QStringLiteral("Cins :"), detailsGroup, labelAt(3));
    genderCombo = comboBox("combocins", detailsGroup, QRect(76, row(3), 64, 22));
    genderCombo->addItems({QStringLiteral("Kişi"), QStringLiteral("Qadın")});
    genderCombo->setCurrentIndex(0);

    pictureLabel = label("TntLabel5", QStringLiteral("Şəkil :"), detailsGroup, labelAt(4));
    pictureCombo = comboBox("foto", detailsGroup, QRect(76, row(4), 64, 22));
    // The list offers 0 to 14, while pictureNumber also takes a typed 15.
    for (int n = 0; n <= 14; ++n)
        pictureCombo->addItem(QString::number(n));
    pictureCombo->setCurrentIndex(0);
    // Connected after the list is filled and "0" is chosen, so building the dialog does not run
    // showChosenPicture; the first picture is set below.
    connect(pictureCombo, &QComboBox::editTextChanged, this, &AddContactDialog::showChosenPicture);

    picturePreview = new QLabel(detailsGroup);
    picturePreview->setObjectName(QStringLiteral("Image1"));
    picturePreview->setGeometry(160, row(2), 76, 81);
    picturePreview->setAlignment(Qt::AlignCenter);
    picturePreview->setFrameShape(QFrame::StyledPanel);
    // The picture of icon 0, which the box starts with; the window looks finished without it too.
    const QIcon first(desktop::exePath(QStringLiteral("icons/0.ico")));
    // A missing or unreadable icon file raises no error here; it offers no sizes, and the preview
    // then stays blank.
    if (!first.availableSizes().isEmpty())
        picturePreview->setPixmap(first.pixmap(QSize(48, 48)));
}

void AddContactDialog::buildNotice()
{
    // Covers the name fields exactly.
    noticePanel = new QWidget(this);
    noticePanel->setObjectName(QStringLiteral("TntPanel1"));
    noticePanel->setGeometry(nameGroup->geometry());
    QPalette blue = noticePanel->palette();
    blue.setColor(QPalette::Window, SkyBlue);
    noticePanel->setPalette(blue);
    // A child widget does not paint its own background by default; without this the name fields
    // would show through the panel.
    noticePanel->setAutoFillBackground(true);

    QFont bold = font();
    bold.setBold(true);
    const int width = noticePanel->width() - 16;
    noticeLine1 =
        label("TntLabel6", QStringLiteral("Bu adla istifadəçi adı artıq mövcuddur."), noticePanel, QRect(8, 10, width, 32));
    noticeLine2 = label("TntLabel7", QStringLiteral("Xahiş olunur başqa ad seçin."), noticePanel, QRect(8, 44, width, 32));
    for (QLabel* line : {noticeLine1, noticeLine2}) {
        line->setFont(bold);
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignCenter);
    }

    noticeOkButton = new QPushButton(QStringLiteral("OK"), noticePanel);
    noticeOkButton->setObjectName(QStringLiteral("Button1"));
    // The panel is 254 by 118, so the button is at x 87, y 85, below the second line, which ends
    // at 44 + 32 = 76.
    noticeOkButton->setGeometry((noticePanel->width() - 80) / 2, noticePanel->height() - 8 - 25, 80, 25);
    connect(noticeOkButton, &QPushButton::clicked, this, &AddContactDialog::hideNotice);
    noticePanel->hide();
}

void AddContactDialog::loadWordLists()
{
    // A missing list is reported; the lists not loaded by then stay empty and the program goes on.
    try {
        countryCombo->addItems(sortedWords(ReadWordList(desktop::exePath(QStringLiteral("country.txt")))));
        // Filling an empty combo box selects its first item; -1 takes that choice back.
        countryCombo->setCurrentIndex(-1);
        cityCombo->addItems(sortedWords(ReadWordList(desktop::exePath(QStringLiteral("city.txt")))));
        // The city keeps its own text; no item of the list is chosen.
        cityCombo->setCurrentIndex(-1);
        // Choosing no item also empties the edit field, so the text set in buildDetailsGroup has
        // to be put back.
        cityCombo->setEditText(QStringLiteral("Baku"));
        // This is the fourteenth word in sorted order, so a change to country.txt or to the
        // sorting can change the country shown at the start. It comes last: if city.txt cannot be
        // read, the countries are in the list but none is chosen.
        countryCombo->setCurrentIndex(13);
    } catch (...) {
        desktop::reportCurrentException();
    }
}

void AddContactDialog::showChosenPicture()
{
    // Runs on each change of the text, also while the user types: "12" loads picture 1 and then
    // 12, and an empty or unknown text keeps the picture shown before.
    const std::optional<int> n = pictureNumber(pictureCombo->currentText());
    if (!n)
        return;
    // This runs as a slot, and Qt does not support exceptions that leave a slot through the
    // signal, so they are caught here.
    try {
        desktop::LoadPictureWide(picturePreview, desktop::exePath(QStringLiteral("icons/%1.ico").arg(*n)));
    } catch (...) {
        desktop::reportCurrentException();
    }
}

// Looks only for empty text: a name of blanks enables the button and is turned down by refusal().
void AddContactDialog::updateAddButton() { addButton->setEnabled(!nameEdit->text().isEmpty() && !emailEdit->text().isEmpty()); }

// Gives either an empty list or exactly two lines, which addContact reads by index. The first
// reason found is the one returned. Only the picture has to be one of the known values; country,
// city, age and gender may be free text on one line.
QStringList AddContactDialog::refusal() const
{
    const QString name = nameEdit->text();
    // Trimmed for the test only: blanks around a name are kept when it is stored.
    if (name.trimmed().isEmpty())
        return {QStringLiteral("Ad boş ola bilməz."), QStringLiteral("Xahiş olunur istifadəçinin adını yazın.")};
    // The name becomes the section header of an INI file, where "]" closes the header and a line
    // break would split it.
    if (name.contains(u']') || mail::breaksLine(name))
        return {QStringLiteral("Adda \"]\" işarəsi və ya sətir sonu ola bilməz."),
                QStringLiteral("Xahiş olunur başqa ad seçin.")};
    for (const QString& text : {emailEdit->text(), countryCombo->currentText(), cityCombo->currentText(), ageCombo->currentText(),
                                genderCombo->currentText(), pictureCombo->currentText()}) {
        // Each value takes one line of the settings file; a break inside it would start a new line
        // there.
        if (mail::breaksLine(text))
            return {QStringLiteral("Xanalarda sətir sonu ola bilməz."), QStringLiteral("Xahiş olunur mətni düzəldin.")};
    }
    if (!pictureNumber(pictureCombo->currentText()))
        return {QStringLiteral("Şəkil nömrəsi 0 ilə 15 arasında tam ədəd olmalıdır."),
                QStringLiteral("Xahiş olunur siyahıdan şəkil seçin.")};
    return {};
}

void AddContactDialog::showNotice(const QString& line1, const QString& line2)
{
    noticeLine1->setText(line1);
    noticeLine2->setText(line2);
    noticePanel->show();
    noticePanel->raise();
    // With the focus here, Enter closes the notice instead of pressing the add button again.
    noticeOkButton->setFocus();
    // Both lines are spoken, as one notice.
    noticeLine1->setAccessibleName(line1 + QLatin1Char(' ') + line2);
    desktop::accessible::announce(noticeLine1);
}

bool AddContactDialog::check() const
{
    const store::IniFile ini(desktop::settingsPath());
    // Only a contact the list shows is a duplicate: a section a refused delete left behind is
    // written over.
    return nameEdit->text() == QString::fromStdString(ini.ReadString(nameEdit->text().toStdString(), keys::Name)) && main_
           && main_->listsContact(nameEdit->text());
}

void AddContactDialog::saveContact()
{
    const std::string section = nameEdit->text().toStdString();
    // The entries of contact below pick these by index, so a value put in the middle shifts those
    // after it and the indexes must follow.
    const std::string values[] = {
        section,
        (emailEdit->text() + QLatin1Char('@') + portal::endpoints().mailDomain).toStdString(),
        countryCombo->currentText().toStdString(),
        cityCombo->currentText().toStdString(),
        ageCombo->currentText().toStdString(),
        genderCombo->currentText().toStdString(),
        pictureCombo->currentText().toStdString(),
    };
    const store::IniFile::Entry contact[] = {
        {keys::Name, values[0]}, {keys::Email, values[1]}, {keys::Country, values[2]}, {keys::City, values[3]},
        {keys::Age, values[4]},  {keys::Cins, values[5]},  {keys::Image, values[6]},
    };
    // One change of the file: a contact is never left half written, with "Name" already
    // there to refuse the next try as a duplicate.
    store::IniFile(desktop::settingsPath()).WriteStrings(section, contact);

    // Checked before anything was written.
    if (!main_)
        return;
    // The dialog's own path has been through refusal(), so the picture number exists; -1 stands
    // for no known picture if this is ever called without that test.
    main_->appendContactRow(nameEdit->text(), pictureNumber(pictureCombo->currentText()).value_or(-1));
}

void AddContactDialog::addContact()
{
    // A QPointer turns null when the main window is destroyed. The test comes before the file is
    // touched, so no contact is written that the list cannot show.
    if (!main_)
        return;
    try {
        // The text is judged before check() uses the name as a section to read, so a name that
        // cannot be a section header never gets that far.
        if (const QStringList why = refusal(); !why.isEmpty()) {
            showNotice(why.at(0), why.at(1));
            return;
        }
        if (check()) {
            showNotice(QStringLiteral("Bu adla istifadəçi adı artıq mövcuddur."), QStringLiteral("Xahiş olunur başqa ad seçin."));
            return;
        }
        // An exception here skips the two lines below: no name goes to the main window and the
        // dialog stays open for another try.
        saveContact();
        main_->appendContactName(nameEdit->text());
        hide();
    } catch (...) {
        desktop::reportCurrentException();
    }
}

void AddContactDialog::hideNotice() { noticePanel->hide(); }

// Country, city, age and gender are not reset, so they still hold what was entered last time.
void AddContactDialog::openBlank(MainWindow* main)
{
    main_ = main;
    if (main) {
        skin.copyFrom(main->skin);
        skin.setActive(true);
    }
    // Clearing the two fields also disables the add button, through their textChanged signals.
    emailEdit->clear();
    nameEdit->clear();
    noticePanel->hide();
    {
        // Choosing "0" here is no change by the user: the preview keeps its last picture.
        const QSignalBlocker quiet(pictureCombo);
        pictureCombo->setCurrentIndex(pictureCombo->findText(QStringLiteral("0")));
        pictureCombo->setEditText(QStringLiteral("0"));
    }
    desktop::showOverMainWindow(this);
}

}  // namespace zarvo::windows
