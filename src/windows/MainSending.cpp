/*
 * Opens the windows that send mail, files and news, from clicks and actions. The two handlers that
 * concern the contact selected in users_ call lookUpSelectedContact() first and open their window
 * only if it returns true. The others open theirs blank.
 */
#include "windows/Main.h"

#include "app/Forms.h"
#include "desktop/ErrorReport.h"
#include "windows/ClickImage.h"
#include "windows/Unit7.h"
#include "windows/sendmail.h"
#include "windows/sendnews.h"

#include <QAction>
#include <QTreeWidget>

namespace zarvo::windows {

void TForm1::connectSending()
{
    connect(inew, &ClickImage::clicked, this, &TForm1::inewClick);
    connect(Sendmail, &QAction::triggered, this, &TForm1::SendmailExecute);
    connect(Sendmailuser, &QAction::triggered, this, &TForm1::SendmailuserExecute);
    connect(Sendfile, &QAction::triggered, this, &TForm1::SendfileExecute);
    connect(Sendnews, &QAction::triggered, this, &TForm1::SendnewsExecute);
}

// False covers both an empty selection, which passes silently, and a GetFileSettings() that threw,
// which is reported here, so the slots need no handler of their own.
bool TForm1::lookUpSelectedContact()
{
    if (users_->selectedItems().isEmpty())
        return false;
    try {
        GetFileSettings();
        return true;
    } catch (...) {
        desktop::reportCurrentException();
        return false;
    }
}

void TForm1::inewClick()
{
    if (TForm6* compose = forms_->Form6)
        compose->openBlank();
}

void TForm1::SendmailExecute() { inewClick(); }

void TForm1::SendmailuserExecute()
{
    TForm6* compose = forms_->Form6;
    // The contact's address into To.
    if (compose && lookUpSelectedContact())
        compose->openAddressed();
}

void TForm1::SendfileExecute()
{
    // The null check comes first: without the form no lookup runs.
    TForm7* sendFile = forms_->Form7;
    // The contact's address becomes the recipient of the next file.
    if (sendFile && lookUpSelectedContact())
        sendFile->openForFile();
}

void TForm1::SendnewsExecute()
{
    if (TForm5* news = forms_->Form5)
        news->openBlank();
}

}  // namespace zarvo::windows
