#include "windows/MainWindow.h"

#include "windows/AddContactDialog.h"
#include "windows/ClickImage.h"
#include "windows/Forms.h"
#include "windows/ProfilePictureDialog.h"

namespace zarvo::windows {

void MainWindow::connectProfile()
{
    connect(addContactImage, &ClickImage::clicked, this, &MainWindow::openAddContact);
    connect(profilePicture, &ClickImage::clicked, this, &MainWindow::openProfilePicture);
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
