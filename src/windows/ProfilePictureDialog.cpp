/*
 * Lets the user choose a picture file, previews it and makes it the profile picture. openFor()
 * remembers the main window and loads the stored picture before the dialog appears. Choosing a
 * file changes only the path field and the preview; the setting and the main window change when OK
 * is accepted.
 */
#include "windows/ProfilePictureDialog.h"

#include "windows/FieldBytes.h"

#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Pictures.h"
#include "desktop/Placement.h"
#include "desktop/StorePaths.h"
#include "store/IniFile.h"
#include "store/SettingsKeys.h"
#include "windows/ClickImage.h"
#include "windows/MainWindow.h"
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

// A folder or a missing file gives false, as an empty path does; the callers then skip loading.
bool namesFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

}  // namespace

ProfilePictureDialog::ProfilePictureDialog(QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
{
    setupToolWindow(this, QStringLiteral("Form2"), QStringLiteral("Profil Sekili"), ClientWidth, ClientHeight);

    preview = new ClickImage(this);
    preview->setObjectName(QStringLiteral("foto"));
    preview->setGeometry(12, 12, 70, 65);
    preview->setAlignment(Qt::AlignCenter);
    preview->setScaledContents(true);
    preview->setPixmap(QPixmap(desktop::exePath(QStringLiteral("pics/avatar.png"))));

    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(QStringLiteral("Edit1"));
    // The width is 292 - 96 - 12 - 30 - 4 = 150, so the field ends at 246, four pixels before the
    // browse button at 250.
    pathEdit->setGeometry(96, 34, ClientWidth - 96 - 12 - 30 - 4, 22);

    browseButton = new QPushButton(QStringLiteral("..."), this);
    browseButton->setObjectName(QStringLiteral("fayl"));
    browseButton->setGeometry(ClientWidth - 12 - 30, 33, 30, 24);
    // Exceptions must not escape a slot into Qt's event loop, so both button handlers catch
    // everything and report it.
    connect(browseButton, &QPushButton::clicked, this, [this] {
        try {
            chooseFile();
        } catch (...) {
            desktop::reportCurrentException();
        }
    });

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Button1"));
    okButton->setGeometry(ClientWidth - 12 - 80, ClientHeight - 12 - 26, 80, 26);
    connect(okButton, &QPushButton::clicked, this, [this] {
        try {
            acceptPicture();
        } catch (...) {
            desktop::reportCurrentException();
        }
    });

    setTabOrder(pathEdit, browseButton);
    setTabOrder(browseButton, okButton);
    takeLineBreaksAsSpaces(this);
}

void ProfilePictureDialog::openFor(MainWindow* main)
{
    main_ = main;
    try {
        showStoredPicture();
    } catch (...) {
        desktop::reportCurrentException();
    }
    skin.setActive(true);
    desktop::showOverMainWindow(this);
    // With the field empty, OK does nothing until a file is chosen or typed.
    pathEdit->clear();
}

// Unless Remember is "1" and a path is stored, the preview keeps whatever it showed before.
void ProfilePictureDialog::showStoredPicture()
{
    const store::IniFile ini(desktop::settingsPath());
    if (ini.ReadString(keys::MainSection, keys::Remember) != "1")
        return;
    const QString picture = QString::fromStdString(ini.ReadString(keys::MainSection, keys::Foto));
    if (picture.isEmpty())
        return;
    try {
        desktop::LoadPictureWide(preview, picture);
    } catch (...) {
        // Only the last reported path is kept. If a.png fails at two openings, the second is
        // silent; if b.png then fails it is reported, and a later failure of a.png is reported
        // again.
        if (picture == reportedStoredPicture_)
            return;
        reportedStoredPicture_ = picture;
        throw;
    }
}

void ProfilePictureDialog::storePicturePath()
{
    // toStdString() writes UTF-8 and fromStdString() in showStoredPicture() reads it back, so the
    // two must change together.
    store::IniFile(desktop::settingsPath()).WriteString(keys::MainSection, keys::Foto, pathEdit->text().toStdString());
}

void ProfilePictureDialog::chooseFile()
{
    if (const auto chosen = desktop::FileDialogs::getOpenFileName(this))
        pathEdit->setText(*chosen);
    // A typed path is previewed too, by cancelling the file dialog.
    if (namesFile(pathEdit->text()))
        desktop::LoadPictureWide(preview, pathEdit->text());
}

// When the path names no file, or loading or storing throws, the dialog stays open and the main
// window keeps its picture.
void ProfilePictureDialog::acceptPicture()
{
    const QString path = pathEdit->text();
    if (!namesFile(path))
        return;
    // Loaded first: a file that is not a picture is never stored, so it cannot fail every
    // later start-up or opening.
    const QPixmap picture = desktop::loadPicture(path);
    storePicturePath();
    // main_ is a QPointer and turns null if the main window is destroyed; the path is still stored
    // and the dialog still closes.
    if (main_) {
        main_->setProfilePicture(picture);
        main_->show();
    }
    hide();
}

}  // namespace zarvo::windows
