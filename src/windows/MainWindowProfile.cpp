#include "windows/MainWindow.h"

#include "windows/AddContactDialog.h"
#include "windows/ClickImage.h"
#include "windows/Forms.h"
#include "windows/ProfilePictureDialog.h"

#include <QAction>

namespace zarvo::windows {

void MainWindow::connectProfile()
{
    connect(addContactImage, &ClickImage::clicked, this, &MainWindow::openAddContact);
    connect(profilePicture, &ClickImage::clicked, this, &MainWindow::openProfilePicture);
    // The design gives Ctrl+U to adding a contact without a handler: it opens the dialog, as
    // the picture does. The profile picture gets Ctrl+P. Both act once the login enables them.
    connect(addContactAction, &QAction::triggered, this, &MainWindow::openAddContact);
    profilePictureAction = new QAction(this);
    profilePictureAction->setObjectName(QStringLiteral("profilePictureAction"));
    profilePictureAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    profilePictureAction->setShortcutContext(Qt::ApplicationShortcut);
    profilePictureAction->setEnabled(false);
    connect(profilePictureAction, &QAction::triggered, this, &MainWindow::openProfilePicture);
    profilePicture->setAccessibleDescription(QStringLiteral("Ctrl+P"));
}

void MainWindow::openAddContact()
{
    if (AddContactDialog* dialog = forms_ ? forms_->addContact : nullptr)
        dialog->openBlank(this);
}

void MainWindow::openProfilePicture()
{
    if (ProfilePictureDialog* dialog = forms_ ? forms_->profilePicture : nullptr)
        dialog->openFor(this);
}

void MainWindow::setProfilePicture(const QPixmap& picture) { profilePicture->setPixmap(picture); }

}  // namespace zarvo::windows
