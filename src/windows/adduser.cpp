/*
 * Collects a new contact's details, writes them to the settings file as one section named after
 * the contact, and adds the contact to the main window. openBlank() must come first, since it
 * supplies the main window without which "OK" does nothing. A press of "OK" runs refusal(), then
 * check(), then savesettings(); the first objection stops it and appears in a notice panel laid
 * over the name fields. The button state follows the two required fields, while the preview
 * follows the picture number.
 */
#include "windows/adduser.h"

#include "app/StorePaths.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/Pictures.h"
#include "desktop/Placement.h"
#include "desktop/WordList.h"
#include "mail/LineBreaks.h"
#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "store/SettingsKeys.h"
#include "windows/FieldBytes.h"
#include "windows/Main.h"
#include "windows/ToolWindow.h"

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
// clSkyBlue
const QColor SkyBlue(166, 202, 240);

// The picture numbers the preview and the contact list know: exactly "0" to "15".
std::optional<int> pictureNumber(const QString& text)
{
    // Comparing with the canonical text refuses what a number parser would let through: "7" gives
    // 7, while "07", "+7", " 7" and "16" give nothing.
    for (int n = 0; n <= 15; ++n) {
        if (text == QString::number(n))
            return n;
    }
    return std::nullopt;
}

QStringList sortedWords(QStringList words)
{
    // Asks for Azerbaijani alphabetical order; a plain comparison by character code would put
    // letters such as "Ə" and "Ş" after "Z".
    QCollator collator{QLocale(QLocale::Azerbaijani, QLocale::Azerbaijan)};
    std::stable_sort(words.begin(), words.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return words;
}

}  // namespace

TForm4::TForm4(QWidget* parent) : QWidget(parent), skin(this)
{
    setupToolWindow(this, QStringLiteral("Form4"), QStringLiteral("Istifadeci elave et"), ClientWidth, ClientHeight);

    buildMainGroup();
    buildDetailsGroup();

    TntButton1 = new QPushButton(QStringLiteral("OK"), this);
    TntButton1->setObjectName(QStringLiteral("TntButton1"));
    // Measured from the bottom right corner: x = 270 - 8 - 88 = 174, y = 428 - 10 - 26 = 392,
    // below the details group that ends at 360.
    TntButton1->setGeometry(ClientWidth - 8 - 88, ClientHeight - 10 - 26, 88, 26);
    TntButton1->setDefault(true);
    connect(TntButton1, &QPushButton::clicked, this, &TForm4::TntButton1Click);

    buildNotice();

    // Enter presses the focused button, else the default button.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // Qt lets Enter press a default button only inside a QDialog, and this is a plain QWidget,
        // so shortcuts do it. Key_Return is the main key, Key_Enter the one on the keypad.
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            auto* focused = qobject_cast<QPushButton*>(focusWidget());
            // The visibility test matters for the notice's "OK": once its panel is hidden, Enter
            // must go to the window's own button.
            QPushButton* button = focused && focused->isVisible() ? focused : TntButton1;
            if (button->isVisible() && button->isEnabled())
                button->click();
        });
    }

    // Checked on every change of the two fields and, while shown, every half second.
    Timer1 = buttonStateTimer(this, [this] { Timer1Timer(); });
    connect(ead, &QLineEdit::textChanged, this, &TForm4::Timer1Timer);
    connect(email, &QLineEdit::textChanged, this, &TForm4::Timer1Timer);
    // Both fields are still empty here, so the button starts disabled.
    Timer1Timer();

    setTabOrder(ead, email);
    setTabOrder(email, country);
    setTabOrder(country, city);
    setTabOrder(city, comboage);
    setTabOrder(comboage, combocins);
    setTabOrder(combocins, foto);
    setTabOrder(foto, TntButton1);

    // Needs the combo boxes built above, which it fills.
    FormCreate();
    takeLineBreaksAsSpaces(this);
}

QLabel* TForm4::label(const char* name, const QString& text, QWidget* parent, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    return l;
}

QComboBox* TForm4::comboBox(const char* name, QWidget* parent, QRect geometry)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    // Typed text is kept as the field's text, never added to the list.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(16);
    return box;
}

void TForm4::buildMainGroup()
{
    TntGroupBox1 = new QGroupBox(QStringLiteral(" Əsas "), this);
    TntGroupBox1->setObjectName(QStringLiteral("TntGroupBox1"));
    TntGroupBox1->setGeometry(8, 8, ClientWidth - 16, 118);

    TntLabel2 = label("TntLabel2", QStringLiteral("Ad :"), TntGroupBox1, QRect(12, 22, 200, 16));
    ead = new QLineEdit(TntGroupBox1);
    ead->setObjectName(QStringLiteral("ead"));
    ead->setGeometry(12, 40, 230, 22);

    TntLabel1 = label("TntLabel1", QStringLiteral("Email :"), TntGroupBox1, QRect(12, 68, 200, 16));
    email = new QLineEdit(TntGroupBox1);
    email->setObjectName(QStringLiteral("email"));
    email->setGeometry(12, 86, 112, 22);
    // The user types just the part before "@". savesettings() appends the same domain, so the
    // label and the stored address agree.
    Label1 = label("Label1", QLatin1Char('@') + portal::endpoints().mailDomain, TntGroupBox1, QRect(128, 86, 116, 22));
}

void TForm4::buildDetailsGroup()
{
    TntGroupBox2 = new QGroupBox(QStringLiteral(" Məlumatlar "), this);
    TntGroupBox2->setObjectName(QStringLiteral("TntGroupBox2"));
    TntGroupBox2->setGeometry(8, 134, ClientWidth - 16, 226);

    // Row tops are 40 apart: row 0 at 26, row 4 at 186. With a height of 22 the last box ends at
    // 208, inside the group's 226.
    const auto row = [](int i) { return 26 + 40 * i; };
    // Three pixels lower than the box beside it, to bring the caption level with the box's text.
    const auto labelAt = [row](int i) { return QRect(12, row(i) + 3, 62, 16); };
    TntLabel3 = label("TntLabel3", QStringLiteral("Ölkə :"), TntGroupBox2, labelAt(0));
    country = comboBox("country", TntGroupBox2, QRect(76, row(0), 166, 22));
    TntLabel4 = label("TntLabel4", QStringLiteral("Şəhər :"), TntGroupBox2, labelAt(1));
    city = comboBox("city", TntGroupBox2, QRect(76, row(1), 166, 22));
    // Set here as well as in FormCreate(), so the field has its text even when reading a list
    // fails.
    city->setEditText(QStringLiteral("Baku"));

    age = label("age", QStringLiteral("Yaş :"), TntGroupBox2, labelAt(2));
    comboage = comboBox("comboage", TntGroupBox2, QRect(76, row(2), 64, 22));
    for (int years = 10; years <= 70; ++years)
        comboage->addItem(QString::number(years));
    // The list starts at 10, so "18" is found at index 8.
    comboage->setCurrentIndex(comboage->findText(QStringLiteral("18")));

    cins = label("cins", QStringLiteral("Cins :"), TntGroupBox2, labelAt(3));
    combocins = comboBox("combocins", TntGroupBox2, QRect(76, row(3), 64, 22));
    combocins->addItems({QStringLiteral("Kişi"), QStringLiteral("Qadın")});
    combocins->setCurrentIndex(0);

    TntLabel5 = label("TntLabel5", QStringLiteral("Şəkil :"), TntGroupBox2, labelAt(4));
    foto = comboBox("foto", TntGroupBox2, QRect(76, row(4), 64, 22));
    // The list offers 0 to 14; 15 is accepted too when typed, as pictureNumber() knows it.
    for (int n = 0; n <= 14; ++n)
        foto->addItem(QString::number(n));
    foto->setCurrentIndex(0);
    // Fires for typed text and for a choice from the list. Connected after the first index is set,
    // so building the window does not run fotoChange(); the first picture is loaded separately
    // below.
    connect(foto, &QComboBox::editTextChanged, this, &TForm4::fotoChange);

    Image1 = new QLabel(TntGroupBox2);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Stands right of the age and gender rows, from y = 106 to 187; the boxes there end at x =
    // 140, so nothing overlaps.
    Image1->setGeometry(160, row(2), 76, 81);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setFrameShape(QFrame::StyledPanel);
    // The picture of icon 0, which the box starts with; the window looks finished without it too.
    const QIcon first(desktop::exePath(QStringLiteral("icons/0.ico")));
    // A QIcon made from a file name is not null even when the file is missing, so the list of
    // sizes is what tells whether there is a picture.
    if (!first.availableSizes().isEmpty())
        Image1->setPixmap(first.pixmap(QSize(48, 48)));
}

void TForm4::buildNotice()
{
    // Covers the name fields exactly.
    TntPanel1 = new QWidget(this);
    TntPanel1->setObjectName(QStringLiteral("TntPanel1"));
    // Reads the geometry of TntGroupBox1, so buildMainGroup() must have run.
    TntPanel1->setGeometry(TntGroupBox1->geometry());
    QPalette blue = TntPanel1->palette();
    blue.setColor(QPalette::Window, SkyBlue);
    TntPanel1->setPalette(blue);
    TntPanel1->setAutoFillBackground(true);

    QFont bold = font();
    bold.setBold(true);
    // 254 - 16 = 238, which leaves 8 on either side. The two texts end at y = 42 and 76, above the
    // button at 85.
    const int width = TntPanel1->width() - 16;
    TntLabel6 = label("TntLabel6", QStringLiteral("Bu adla istifadəçi adı artıq mövcuddur."), TntPanel1, QRect(8, 10, width, 32));
    TntLabel7 = label("TntLabel7", QStringLiteral("Xahiş olunur başqa ad seçin."), TntPanel1, QRect(8, 44, width, 32));
    for (QLabel* line : {TntLabel6, TntLabel7}) {
        line->setFont(bold);
        line->setWordWrap(true);
        line->setAlignment(Qt::AlignCenter);
    }

    Button1 = new QPushButton(QStringLiteral("OK"), TntPanel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry((TntPanel1->width() - 80) / 2, TntPanel1->height() - 8 - 25, 80, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    // Without an explicit hide the panel would appear together with the window.
    TntPanel1->hide();
}

void TForm4::FormCreate()
{
    // A missing list is reported; the lists not loaded by then stay empty and the program goes on.
    try {
        country->addItems(sortedWords(ReadWordList(desktop::exePath(QStringLiteral("country.txt")))));
        // Filling an empty combo box selects its first item by itself; -1 takes that choice back.
        country->setCurrentIndex(-1);
        city->addItems(sortedWords(ReadWordList(desktop::exePath(QStringLiteral("city.txt")))));
        // The city keeps its own text; no item of the list is chosen.
        city->setCurrentIndex(-1);
        city->setEditText(QStringLiteral("Baku"));
        // The index counts in the sorted list, so it means the fourteenth word, and a change to
        // country.txt can move another word there. Reached only after both lists have loaded: if
        // reading the city list throws, the country stays unchosen.
        country->setCurrentIndex(13);
    } catch (...) {
        desktop::reportCurrentException();
    }
}

void TForm4::fotoChange()
{
    // Runs at every keystroke: typing "12" shows icon 1 and then icon 12. Text that is no known
    // number, such as an emptied field, leaves the last picture in place.
    const std::optional<int> n = pictureNumber(foto->currentText());
    if (!n)
        return;
    try {
        desktop::LoadPictureWide(Image1, desktop::exePath(QStringLiteral("icons/%1.ico").arg(*n)));
    } catch (...) {
        desktop::reportCurrentException();
    }
}

// A quick test for empty text only. A name made of spaces enables the button and is then turned
// away by refusal().
void TForm4::Timer1Timer() { TntButton1->setEnabled(!ead->text().isEmpty() && !email->text().isEmpty()); }

// Returns the two lines of the notice for the first rule broken, or an empty list when the fields
// may be saved. Callers rely on there being exactly two.
QStringList TForm4::refusal() const
{
    const QString name = ead->text();
    if (name.trimmed().isEmpty())
        return {QStringLiteral("Ad boş ola bilməz."), QStringLiteral("Xahiş olunur istifadəçinin adını yazın.")};
    // The name becomes a section header in the settings file, where "]" ends the header and a line
    // break ends the line.
    if (name.contains(u']') || mail::breaksLine(name))
        return {QStringLiteral("Adda \"]\" işarəsi və ya sətir sonu ola bilməz."),
                QStringLiteral("Xahiş olunur başqa ad seçin.")};
    // Each of these is stored as a value on one line, so a break inside it would spill the rest
    // into the file as a line of its own.
    for (const QString& text : {email->text(), country->currentText(), city->currentText(), comboage->currentText(),
                                combocins->currentText(), foto->currentText()}) {
        if (mail::breaksLine(text))
            return {QStringLiteral("Xanalarda sətir sonu ola bilməz."), QStringLiteral("Xahiş olunur mətni düzəldin.")};
    }
    // The box is editable, so its text need not come from the list.
    if (!pictureNumber(foto->currentText()))
        return {QStringLiteral("Şəkil nömrəsi 0 ilə 15 arasında tam ədəd olmalıdır."),
                QStringLiteral("Xahiş olunur siyahıdan şəkil seçin.")};
    return {};
}

void TForm4::showNotice(const QString& line1, const QString& line2)
{
    TntLabel6->setText(line1);
    TntLabel7->setText(line2);
    TntPanel1->show();
    // The panel shares its parent with the group box it covers, so it must be on top to hide the
    // fields. With the focus on its button, Enter closes the notice.
    TntPanel1->raise();
    Button1->setFocus();
}

// True when the section called by the typed name already holds that same name under keys::Name.
// The file is opened anew at each call, so contacts saved since the last press count.
bool TForm4::check() const
{
    const store::IniFile ini(settingsPath());
    return ead->text() == QString::fromStdString(ini.ReadString(ead->text().toStdString(), keys::Name));
}

void TForm4::savesettings()
{
    const std::string section = ead->text().toStdString();
    // Keeps the converted texts alive until the write is done. The name serves twice: as the
    // section and as the value of keys::Name, which check() looks for later.
    const std::string values[] = {
        section,
        (email->text() + QLatin1Char('@') + portal::endpoints().mailDomain).toStdString(),
        country->currentText().toStdString(),
        city->currentText().toStdString(),
        comboage->currentText().toStdString(),
        combocins->currentText().toStdString(),
        foto->currentText().toStdString(),
    };
    const store::IniFile::Entry contact[] = {
        {keys::Name, values[0]}, {keys::Email, values[1]}, {keys::Country, values[2]}, {keys::City, values[3]},
        {keys::Age, values[4]},  {keys::Cins, values[5]},  {keys::Image, values[6]},
    };
    // One change of the file: a contact is never left half written, with "Name" already
    // there to refuse the next try as a duplicate.
    store::IniFile(settingsPath()).WriteStrings(section, contact);

    // Checked before anything was written.
    if (!main_)
        return;
    // After refusal() has passed, the number is between 0 and 15; -1 covers a call made without
    // that check.
    main_->appendContactRow(ead->text(), pictureNumber(foto->currentText()).value_or(-1));
}

void TForm4::TntButton1Click()
{
    if (!main_)
        return;
    // An exception must not leave a slot and enter Qt's event loop, so failures are reported here.
    try {
        // Comes before check(), so the file is searched only with a name that can be a section.
        if (const QStringList why = refusal(); !why.isEmpty()) {
            showNotice(why.at(0), why.at(1));
            return;
        }
        if (check()) {
            showNotice(QStringLiteral("Bu adla istifadəçi adı artıq mövcuddur."), QStringLiteral("Xahiş olunur başqa ad seçin."));
            return;
        }
        // The file is written before the main window changes. If the write throws, no row or name
        // is added, and this window stays open with its fields filled for another try.
        savesettings();
        main_->appendContactName(ead->text());
        hide();
    } catch (...) {
        desktop::reportCurrentException();
    }
}

void TForm4::Button1Click() { TntPanel1->hide(); }

// Empties the name and address and puts the picture number back to 0; country, city, age and
// gender keep what the last use left in them. With a null main the window still opens, but "OK"
// has no effect.
void TForm4::openBlank(TForm1* main)
{
    main_ = main;
    if (main) {
        skin.copyFrom(main->skin);
        skin.setActive(true);
    }
    // Each field cleared runs Timer1Timer() through textChanged, so "OK" is disabled again.
    email->clear();
    ead->clear();
    TntPanel1->hide();
    {
        // Choosing "0" here is no change by the user: the preview keeps its last picture.
        const QSignalBlocker quiet(foto);
        foto->setCurrentIndex(foto->findText(QStringLiteral("0")));
        // Makes sure that a number typed earlier is replaced as well, not just the chosen item.
        foto->setEditText(QStringLiteral("0"));
    }
    // Shown last, when the fields are already reset; showing also moves the focus to the first
    // field and starts the half-second check.
    desktop::showOverMainWindow(this);
}

}  // namespace zarvo::windows
