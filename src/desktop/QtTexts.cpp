/*
 * Gives Qt's own dialogs, file lists and text field menus Azerbaijani texts from a table built
 * into the program, with no translation file to load. A translator copies the table into a hash
 * when it is constructed; after installation Qt asks it for each text by context and source. A
 * text the table lacks falls through to other translators and in the end to Qt's source text.
 * Widgets that fetch their texts while being built need the installation done before that.
 */
#include "desktop/QtTexts.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTranslator>

namespace zarvo::desktop {

namespace {

// One table row. The context and source must match what Qt passes to the translator character for
// character, "&" marks and line breaks included, which is why "&Open" and "Open" have rows of
// their own. A row that matches nothing gives no error: Qt's own text just stays on screen.
// Placeholders such as %1 must be kept in the shown text, since Qt fills them in after the lookup.
struct Text {
    const char* context;
    const char* source;
    const char* shown;
};

// Qt's own source texts, by the class that shows them.
constexpr Text Texts[] = {
    {"QFileDialog", "Look in:", "Qovluq:"},
    {"QFileDialog", "Back", "Geri"},
    {"QFileDialog", "Go back", "Geri qayıt"},
    {"QFileDialog", "Forward", "İrəli"},
    {"QFileDialog", "Go forward", "İrəli get"},
    {"QFileDialog", "Parent Directory", "Üst qovluq"},
    {"QFileDialog", "Go to the parent directory", "Üst qovluğa keç"},
    {"QFileDialog", "Create New Folder", "Yeni qovluq yarat"},
    {"QFileDialog", "Create a New Folder", "Yeni qovluq yarat"},
    {"QFileDialog", "List View", "Siyahı"},
    {"QFileDialog", "Change to list view mode", "Siyahı görünüşünə keç"},
    {"QFileDialog", "Detail View", "Ətraflı"},
    {"QFileDialog", "Change to detail view mode", "Ətraflı görünüşə keç"},
    {"QFileDialog", "Sidebar", "Yan panel"},
    {"QFileDialog", "List of places and bookmarks", "Yerlər və əlfəcinlər"},
    {"QFileDialog", "Files", "Fayllar"},
    {"QFileDialog", "File &name:", "Faylın &adı:"},
    {"QFileDialog", "File name:", "Faylın adı:"},
    {"QFileDialog", "Files of type:", "Faylın növü:"},
    {"QFileDialog", "Directory:", "Qovluq:"},
    {"QFileDialog", "&Open", "&Aç"},
    {"QFileDialog", "Open", "Aç"},
    {"QFileDialog", "&Save", "&Saxla"},
    {"QFileDialog", "Save", "Saxla"},
    {"QFileDialog", "Save As", "Fərqli saxla"},
    {"QFileDialog", "&Choose", "&Seç"},
    {"QFileDialog", "Cancel", "İmtina"},
    {"QFileDialog", "All Files (*)", "Bütün fayllar (*)"},
    {"QFileDialog", "All Files (*.*)", "Bütün fayllar (*.*)"},
    {"QFileDialog", "Directories", "Qovluqlar"},
    {"QFileDialog", "&Rename", "&Adını dəyiş"},
    {"QFileDialog", "&Delete", "&Sil"},
    {"QFileDialog", "Show &hidden files", "&Gizli faylları göstər"},
    {"QFileDialog", "&New Folder", "&Yeni qovluq"},
    {"QFileDialog", "New Folder", "Yeni qovluq"},
    {"QFileDialog", "Recent Places", "Son yerlər"},
    {"QFileDialog", "Remove", "Sil"},
    {"QFileDialog", "My Computer", "Kompüter"},
    {"QFileDialog", "Computer", "Kompüter"},
    {"QFileDialog", "Find Directory", "Qovluq tap"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "'%1' silinsin?"},
    {"QFileDialog", "Could not delete directory.", "Qovluq silinmədi."},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 artıq var.\nƏvəz edilsin?"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nFayl tapılmadı.\nXahiş olunur faylın adını yoxlayın."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nQovluq tapılmadı.\nXahiş olunur qovluğun adını yoxlayın."},
    {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?", "'%1' yazılmaqdan qorunur.\nYenə də silinsin?"},
    {"QFileSystemModel", "Name", "Ad"},
    {"QFileSystemModel", "Size", "Ölçü"},
    {"QFileSystemModel", "Type", "Növ"},
    {"QFileSystemModel", "Kind", "Növ"},
    {"QFileSystemModel", "Date Modified", "Dəyişmə tarixi"},
    {"QFileSystemModel", "My Computer", "Kompüter"},
    {"QFileSystemModel", "Computer", "Kompüter"},
    {"QAbstractFileIconProvider", "Folder", "Qovluq"},
    {"QAbstractFileIconProvider", "File", "Fayl"},
    {"QAbstractFileIconProvider", "%1 File", "%1 faylı"},
    {"QAbstractFileIconProvider", "Drive", "Disk"},
    {"QAbstractFileIconProvider", "Shortcut", "Qısayol"},
    {"QAbstractFileIconProvider", "Alias", "Qısayol"},
    {"QFileIconProvider", "Folder", "Qovluq"},
    {"QFileIconProvider", "File", "Fayl"},
    {"QFileIconProvider", "%1 File", "%1 faylı"},
    {"QLineEdit", "&Undo", "&Geri al"},
    {"QLineEdit", "&Redo", "&Təkrarla"},
    {"QLineEdit", "Cu&t", "&Kəs"},
    {"QLineEdit", "&Copy", "Kö&çür"},
    {"QLineEdit", "&Paste", "&Yapışdır"},
    {"QLineEdit", "Delete", "Sil"},
    {"QLineEdit", "Select All", "Hamısını seç"},
    {"QWidgetTextControl", "&Undo", "&Geri al"},
    {"QWidgetTextControl", "&Redo", "&Təkrarla"},
    {"QWidgetTextControl", "Cu&t", "&Kəs"},
    {"QWidgetTextControl", "&Copy", "Kö&çür"},
    {"QWidgetTextControl", "Copy &Link Location", "Keçidin ünvanını kö&çür"},
    {"QWidgetTextControl", "&Paste", "&Yapışdır"},
    {"QWidgetTextControl", "Delete", "Sil"},
    {"QWidgetTextControl", "Select All", "Hamısını seç"},
};

// The hash is filled in the constructor and only read afterwards.
class AzerbaijaniTexts : public QTranslator {
public:
    AzerbaijaniTexts()
    {
        // A context and source pair listed twice would take the shown text of its later row, as
        // insert() replaces the value. The shown texts are UTF-8, with letters such as "ə" that
        // Latin-1 does not have.
        for (const Text& t : Texts)
            table_.insert(key(t.context, t.source), QString::fromUtf8(t.shown));
    }

    // The base class calls itself empty when no translation file is loaded, and
    // installTranslator() then sends no LanguageChange event. This answer lets widgets that
    // already exist hear of the new texts.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* /*disambiguation*/, int /*n*/) const override
    {
        // A missing key gives a null string, which Qt takes as "not translated here" and goes on
        // looking.
        return table_.value(key(context, source));
    }

private:
    static QString key(const char* context, const char* source)
    {
        // The zero character keeps the two parts apart: without it "AB" with "C" and "A" with "BC"
        // would share a key. It cannot occur inside either C string. The context belongs in the
        // key because the same source, such as "Computer", is listed under more than one class.
        return QLatin1String(context) + QChar(0) + QString::fromUtf8(source);
    }

    QHash<QString, QString> table_;
};

}  // namespace

void installAzerbaijaniQtTexts()
{
    // Becomes null by itself when the translator is deleted with the application, so a later
    // application object gets a new one. While it is set, repeated calls, such as one for each
    // dialog made, do nothing. A call made before the application exists also does nothing and can
    // be repeated later.
    static QPointer<AzerbaijaniTexts> texts;
    if (texts || !QCoreApplication::instance())
        return;
    texts = new AzerbaijaniTexts;
    // installTranslator() does not take ownership, so the application is made the parent and
    // deletes the translator.
    texts->setParent(QCoreApplication::instance());
    // Qt searches the translator installed last first, so these texts win over those of
    // translators installed earlier.
    QCoreApplication::installTranslator(texts);
}

}  // namespace zarvo::desktop
