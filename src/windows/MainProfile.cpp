#include "windows/Main.h"

#include "desktop/ErrorReport.h"
#include "windows/ClickImage.h"
#include "app/Forms.h"
#include "windows/adduser.h"
#include "windows/profile.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace zarvo::windows {

void TForm1::connectProfile()
{
    connect(iadduser, &ClickImage::clicked, this, &TForm1::iadduserClick);
    connect(foto, &ClickImage::clicked, this, &TForm1::fotoClick);
}

void TForm1::iadduserClick()
{
    TForm4* dialog = forms_ ? forms_->Form4 : nullptr;
    if (!dialog)
        return;
    dialog->setMainWindow(this);
    dialog->skin.copyFrom(skin);
    dialog->skin.setActive(true);
    dialog->email->clear();
    dialog->ead->clear();
    dialog->TntPanel1->hide();
    {
        // Choosing "0" here is no change by the user: the preview keeps its last picture.
        const QSignalBlocker quiet(dialog->foto);
        dialog->foto->setCurrentIndex(dialog->foto->findText(QStringLiteral("0")));
        dialog->foto->setEditText(QStringLiteral("0"));
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TForm1::fotoClick()
{
    TForm2* dialog = forms_ ? forms_->Form2 : nullptr;
    if (!dialog)
        return;
    dialog->setMainWindow(this);
    // A stored picture that cannot be loaded is reported; the dialog still opens, so the
    // user can choose another.
    try {
        dialog->GetSettings();
    } catch (...) {
        desktop::reportCurrentException();
    }
    dialog->skin.setActive(true);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    dialog->Edit1->clear();
}

void TForm1::setProfilePicture(const QPixmap& picture) { foto->setPixmap(picture); }

void TForm1::writeUserlist() { saveContactList(); }

}  // namespace zarvo::windows
