/*
 * Turns clicks on iadduser and foto into opening Form4 and Form2, each handed this window, and
 * lets a caller replace the picture that foto shows.
 */
#include "windows/Main.h"

#include "app/Forms.h"
#include "windows/ClickImage.h"
#include "windows/adduser.h"
#include "windows/profile.h"

namespace zarvo::windows {

void TForm1::connectProfile()
{
    connect(iadduser, &ClickImage::clicked, this, &TForm1::iadduserClick);
    connect(foto, &ClickImage::clicked, this, &TForm1::fotoClick);
}

void TForm1::iadduserClick()
{
    // Without forms_ or the dialog the click does nothing.
    if (TForm4* dialog = forms_ ? forms_->Form4 : nullptr)
        dialog->openBlank(this);
}

void TForm1::fotoClick()
{
    if (TForm2* dialog = forms_ ? forms_->Form2 : nullptr)
        dialog->openFor(this);
}

void TForm1::setProfilePicture(const QPixmap& picture) { foto->setPixmap(picture); }

}  // namespace zarvo::windows
