/*
 * Lets the user pick a picture file and hands it to the main window. openFor reads the stored
 * picture into the preview before the window is shown and then leaves the path field empty. The
 * browse button fills that field and previews the file, while OK checks the field, loads the
 * picture, stores the path and updates the main window, in that order. OK works from the path
 * field alone, never from the preview.
 */
#include "windows/profile.h"

#include "windows/FieldBytes.h"

#include "app/StorePaths.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Pictures.h"
#include "desktop/Placement.h"
#include "store/IniFile.h"
#include "store/SettingsKeys.h"
#include "windows/ClickImage.h"
#include "windows/Main.h"
#include "windows/ToolWindow.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

namespace zarvo::windows {

namespace keys = store::keys;

namespace {

constexpr int ClientWidth = 292;
constexpr int ClientHeight = 139;

// False for an empty path, a missing file and a folder; a link to a file counts as a file. The
// content is not looked at, so loading can still fail afterwards.
bool namesFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

}  // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent), skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
{
    setupToolWindow(this, QStringLiteral("Form2"), QStringLiteral("Profil Sekili"), ClientWidth, ClientHeight);

    foto = new ClickImage(this);
    foto->setObjectName(QStringLiteral("foto"));
    foto->setGeometry(12, 12, 70, 65);
    foto->setAlignment(Qt::AlignCenter);
    foto->setScaledContents(true);
    foto->setPixmap(QPixmap(desktop::exePath(QStringLiteral("pics/avatar.png"))));

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The width is 292 - 96 - 12 - 30 - 4 = 150, so the field ends at 246, 4 pixels before the
    // browse button at 250.
    Edit1->setGeometry(96, 34, ClientWidth - 96 - 12 - 30 - 4, 22);

    fayl = new QPushButton(QStringLiteral("..."), this);
    fayl->setObjectName(QStringLiteral("fayl"));
    fayl->setGeometry(ClientWidth - 12 - 30, 33, 30, 24);
    // Loading a picture can throw, and an exception must not travel through Qt's signal delivery,
    // so it ends here in the error report.
    connect(fayl, &QPushButton::clicked, this, [this] {
        try {
            faylClick();
        } catch (...) {
            desktop::reportCurrentException();
        }
    });

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(ClientWidth - 12 - 80, ClientHeight - 12 - 26, 80, 26);
    connect(Button1, &QPushButton::clicked, this, [this] {
        try {
            Button1Click();
        } catch (...) {
            desktop::reportCurrentException();
        }
    });

    setTabOrder(Edit1, fayl);
    setTabOrder(fayl, Button1);
    takeLineBreaksAsSpaces(this);
}

void TForm2::openFor(TForm1* main)
{
    main_ = main;
    try {
        GetSettings();
    } catch (...) {
        desktop::reportCurrentException();
    }
    skin.setActive(true);
    desktop::showOverMainWindow(this);
    Edit1->clear();
}

void TForm2::GetSettings()
{
    const store::IniFile ini(settingsPath());
    // With any value other than "1" the stored picture is not read and foto keeps the one it
    // already shows.
    if (ini.ReadString(keys::MainSection, keys::Remember) != "1")
        return;
    const QString picture = QString::fromStdString(ini.ReadString(keys::MainSection, keys::Foto));
    if (picture.isEmpty())
        return;
    try {
        desktop::LoadPictureWide(foto, picture);
    } catch (...) {
        // Only the last failing path is remembered: failures of A, A, B, A are reported for the
        // first A, for B and for the last A.
        if (picture == reportedStoredPicture_)
            return;
        reportedStoredPicture_ = picture;
        throw;
    }
}

void TForm2::SaveSettings()
{
    store::IniFile(settingsPath()).WriteString(keys::MainSection, keys::Foto, Edit1->text().toStdString());
}

void TForm2::faylClick()
{
    if (const auto chosen = desktop::FileDialogs::getOpenFileName(this))
        Edit1->setText(*chosen);
    // A typed path is previewed too, by cancelling the file dialog.
    if (namesFile(Edit1->text()))
        desktop::LoadPictureWide(foto, Edit1->text());
}

void TForm2::Button1Click()
{
    const QString path = Edit1->text();
    // Returns with the dialog still open and nothing stored. This is also what OK does right after
    // opening, when the field is empty.
    if (!namesFile(path))
        return;
    // Loaded first: a file that is not a picture is never stored, so it cannot fail every
    // later start-up or opening.
    const QPixmap picture = desktop::loadPicture(path);
    // Stored before the main window changes: if the write throws, the dialog stays open and the
    // main window keeps its old picture.
    SaveSettings();
    // main_ turns null by itself when the main window is destroyed; the path is stored even then.
    if (main_) {
        main_->setProfilePicture(picture);
        main_->show();
    }
    hide();
}

}  // namespace zarvo::windows
