#include "windows/Main.h"

#include "desktop/ErrorReport.h"
#include "windows/ClickImage.h"
#include "app/Forms.h"
#include "windows/Unit7.h"
#include "windows/sendmail.h"
#include "windows/sendnews.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace zarvo::windows {

namespace {

// The addressed entries act only on a selected contact, whose address the lookup hands to the
// sending windows. A failed lookup is reported and opens nothing.
bool lookUpSelectedContact(TForm1* main)
{
    if (main->users()->selectedItems().isEmpty())
        return false;
    try {
        main->GetFileSettings();
        return true;
    } catch (...) {
        desktop::reportCurrentException();
        return false;
    }
}

}  // namespace

void TForm1::connectSending()
{
    connect(inew, &ClickImage::clicked, this, &TForm1::inewClick);
    connect(Sendmail, &QAction::triggered, this, &TForm1::SendmailExecute);
    connect(Sendmailuser, &QAction::triggered, this, &TForm1::SendmailuserExecute);
    connect(Sendfile, &QAction::triggered, this, &TForm1::SendfileExecute);
    connect(Sendnews, &QAction::triggered, this, &TForm1::SendnewsExecute);
}

void TForm1::inewClick()
{
    TForm6* compose = forms_->Form6;
    if (!compose)
        return;
    compose->Edit1->clear();
    compose->Edit2->clear();
    compose->Edit3->clear();
    compose->Memo1->clear();
    compose->hideResult();
    compose->open();
}

void TForm1::SendmailExecute() { inewClick(); }

void TForm1::SendmailuserExecute()
{
    TForm6* compose = forms_->Form6;
    // The contact's address into To.
    if (!compose || !lookUpSelectedContact(this))
        return;
    compose->Edit2->clear();
    compose->Edit3->clear();
    compose->Memo1->clear();
    compose->hideResult();
    compose->open();
}

void TForm1::SendfileExecute()
{
    TForm7* sendFile = forms_->Form7;
    // The contact's address becomes the recipient of the next file.
    if (!sendFile || !lookUpSelectedContact(this))
        return;
    // A result left showing stays until its "OK".
    sendFile->TntEdit1->clear();
    sendFile->open();
}

void TForm1::SendnewsExecute()
{
    TForm5* news = forms_->Form5;
    if (!news)
        return;
    // The category of the last item stays chosen.
    news->Edit1->clear();
    news->Memo1->clear();
    news->hideResult();
    news->open();
}

}  // namespace zarvo::windows
