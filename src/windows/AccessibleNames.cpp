/*
 * Gives screen readers the names, roles and descriptions of the windows' controls, from a table
 * keyed by object names. describeWindows goes through the windows twice: first it applies the
 * table's entries, then it handles the contact pictures, the about artwork and the hidden list of
 * names. A lookup that finds nothing is passed over without a report, so the object names set by
 * the window classes and those written here have to be changed together.
 */
#include "windows/AccessibleNames.h"

#include "desktop/Accessible.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

namespace zarvo::windows {

namespace acc = desktop::accessible;

namespace {

// Each entry of the table sets either label or name, not both: name() tests label first and reads
// the name only when label is null.
struct Named {
    const char* control;
    const char* label;  // the label beside it, or nullptr
    const char* name;   // else this name
};

// An initializer_list only points to its elements. The arrays behind these last as long as Texts,
// which is at namespace scope; a list assigned to an entry at run time would be left pointing to a
// dead array.
struct WindowText {
    const char* window;
    QAccessible::Role role;
    std::initializer_list<Named> controls;
    std::initializer_list<const char*> notifications;
};

// Lists and free-text fields have no label in the design: they are named by their column
// header or by what they hold. Banners open the sponsor's site.
const WindowText Texts[] = {
    {"Form1",
     QAccessible::Window,
     {{"Edit1", "User", nullptr},
      {"Edit2", "parol", nullptr},
      {"Edit3", nullptr, "Googleda axtar"},
      {"ifind", nullptr, "Axtar"},
      {"registert", nullptr, "Qeydiyyat"},
      {"foto", nullptr, "Profil şəkli"},
      {"users", nullptr, "İstifadəçilər"}},
     {"error", "Label2"}},
    {"Form8",
     QAccessible::Window,
     {{"mesajbox", nullptr, "Məktublar"},
      {"TntMemo1", nullptr, "Məktub"},
      {"TntListView1", nullptr, "Gələn fayl"},
      {"Image1", nullptr, "Reklam"}},
     {"TntLabel5"}},
    {"Form6",
     QAccessible::Window,
     {{"Edit1", "TntLabel1", nullptr},
      {"Edit2", "TntLabel3", nullptr},
      {"Edit3", "TntLabel2", nullptr},
      {"Memo1", nullptr, "Mətn"},
      {"Image1", nullptr, "Reklam"}},
     {"TntPanel2"}},
    {"Form7",
     QAccessible::Window,
     {{"TntEdit1", "TntLabel1", nullptr}, {"fayl", nullptr, "Fayl seç"}, {"Image1", nullptr, "Reklam"}},
     {"TntPanel2"}},
    {"Form5",
     QAccessible::Window,
     {{"Edit1", "TntLabel1", nullptr},
      {"combobox", "TntLabel2", nullptr},
      {"Memo1", nullptr, "Mətn"},
      {"Image1", nullptr, "Reklam"}},
     {"TntPanel2"}},
    {"Form4",
     QAccessible::Dialog,
     {{"ead", "TntLabel2", nullptr},
      {"email", "TntLabel1", nullptr},
      {"country", "TntLabel3", nullptr},
      {"city", "TntLabel4", nullptr},
      {"comboage", "age", nullptr},
      {"combocins", "cins", nullptr},
      {"foto", "TntLabel5", nullptr},
      {"Image1", nullptr, "Şəkil"}},
     {"TntLabel6"}},
    {"Form2",
     QAccessible::Dialog,
     {{"Edit1", nullptr, "Şəklin faylı"}, {"fayl", nullptr, "Fayl seç"}, {"foto", nullptr, "Profil şəkli"}},
     {}},
    {"Form3", QAccessible::Window, {{"Image1", nullptr, "ZARVO! Live"}}, {}},
};

// The pictures of icons/0.ico to icons/14.ico.
const char* const Pictures[] = {
    "qısa saçlı, mavi fonda",
    "uzun saçlı, çəhrayı fonda",
    "qısa saçlı, saqqallı, firuzəyi fonda",
    "saçı topuzlu, narıncı fonda",
    "papaqlı, bənövşəyi fonda",
    "buruq saçlı, yaşıl fonda",
    "uzun saçlı, eynəkli, qırmızı fonda",
    "daz başlı, saqqallı, açıq mavi fonda",
    "yaylıqlı, qəhvəyi fonda",
    "qısa saçlı, eynəkli, tünd göy fonda",
    "saçı topuzlu, tünd bənövşəyi fonda",
    "buruq saçlı, eynəkli, sarı fonda",
    "qısa saçlı, saqqallı, boz fonda",
    "uzun saçlı, açıq yaşıl fonda",
    "papaqlı, eynəkli, göy fonda",
};

// The about artwork's words, for those who cannot see it.
const char* const AboutText =
    "Portalın pulsuz poçt köməkçisi. Yeni məktublar barədə dərhal xəbər tutun, məktub və fayl "
    "göndərin, saytımıza xəbər yazın. Versiya 1.0 · Linux. © ZARVO! Portal. Bütün hüquqlar "
    "qorunur.";

// The search goes through all descendants, so a control inside a panel or group box is found too.
// When the control or its label is absent, nothing is changed.
void name(QWidget* window, const Named& n)
{
    auto* control = window->findChild<QWidget*>(QLatin1String(n.control));
    if (!control)
        return;
    if (n.label) {
        if (auto* label = window->findChild<QLabel*>(QLatin1String(n.label)))
            acc::nameByLabel(label, control);
    } else {
        // The table's words hold letters outside Latin-1, so they are read as UTF-8; the object
        // names are plain ASCII.
        control->setAccessibleName(QString::fromUtf8(n.name));
    }
}

void describeContactPictures(QWidget* dialog)
{
    auto* box = dialog->findChild<QComboBox*>(QStringLiteral("foto"));
    if (!box)
        return;
    // The number is taken from the item's text, not from its position. Items added to the box
    // after this loop would have no description.
    for (int i = 0; i < box->count(); ++i)
        box->setItemData(i, contactPictureDescription(box->itemText(i).toInt()), Qt::AccessibleDescriptionRole);
    // Text that is no number clears the description, so the words for an earlier picture do not
    // stay: "3" gives Pictures[3], "abc" gives an empty string.
    const auto describe = [box](const QString& text) {
        bool number = false;
        const int n = text.toInt(&number);
        box->setAccessibleDescription(number ? contactPictureDescription(n) : QString());
    };
    // With the box as the context object, the connection ends when the box is destroyed, so the
    // captured pointer is not used after that. A second run would connect a second time.
    QObject::connect(box, &QComboBox::editTextChanged, box, describe);
    // The signal reports later changes only, so the text already in the box is described by a
    // direct call.
    describe(box->currentText());
}

}  // namespace

// A number outside the table gives an empty string. The table has 15 entries, so 14 is the last
// number with words and 15 gets none.
QString contactPictureDescription(int n)
{
    if (n < 0 || n >= int(std::size(Pictures)))
        return {};
    return QString::fromUtf8(Pictures[n]);
}

void describeWindows(const QList<QWidget*>& windows)
{
    acc::install();
    for (QWidget* window : windows) {
        for (const WindowText& text : Texts) {
            if (window->objectName() != QLatin1String(text.window))
                continue;
            acc::setRole(window, text.role);
            for (const Named& n : text.controls)
                name(window, n);
            for (const char* status : text.notifications) {
                // Searched as a plain QWidget, so a status text may be a label or a panel.
                if (auto* w = window->findChild<QWidget*>(QLatin1String(status)))
                    acc::setRole(w, QAccessible::Notification);
            }
        }
    }
    // This pass does not depend on the table: a window without an entry there still has its
    // "userlist" hidden from readers.
    for (QWidget* window : windows) {
        if (window->objectName() == QLatin1String("Form4"))
            describeContactPictures(window);
        if (window->objectName() == QLatin1String("Form3")) {
            if (auto* artwork = window->findChild<QLabel*>(QStringLiteral("Image1")))
                artwork->setAccessibleDescription(QString::fromUtf8(AboutText));
        }
        // The store of contact names behind the list is never shown: no reader should find its rows.
        if (auto* names = window->findChild<QWidget*>(QStringLiteral("userlist")))
            acc::setRole(names, QAccessible::Client);
    }
}

}  // namespace zarvo::windows
