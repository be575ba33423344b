/*
 * Connects the main window's compose, send-file and news commands to the windows that carry them
 * out. Each opener takes its window from forms_ and does nothing when that pointer is null. The
 * two commands that need a contact pass the selected address on first and open their window only
 * if that worked.
 */
#include "windows/MainWindow.h"

#include "desktop/ErrorReport.h"
#include "windows/ClickImage.h"
#include "windows/ComposeWindow.h"
#include "windows/Forms.h"
#include "windows/NewsWindow.h"
#include "windows/SendFileWindow.h"

#include <QAction>
#include <QTreeWidget>

namespace zarvo::windows {

void MainWindow::connectSending()
{
    connect(composeImage, &ClickImage::clicked, this, &MainWindow::openCompose);
    connect(composeAction, &QAction::triggered, this, &MainWindow::composeChosen);
    connect(composeToContactAction, &QAction::triggered, this, &MainWindow::composeToContact);
    connect(sendFileAction, &QAction::triggered, this, &MainWindow::sendFileToContact);
    connect(sendNewsAction, &QAction::triggered, this, &MainWindow::openNews);
}

// Returns false without a message when no contact is selected. A failure in passSelectedAddress()
// is reported here and also becomes false, so no exception reaches the callers.
bool MainWindow::lookUpSelectedContact()
{
    if (users_->selectedItems().isEmpty())
        return false;
    try {
        passSelectedAddress();
        return true;
    } catch (...) {
        desktop::reportCurrentException();
        return false;
    }
}

void MainWindow::openCompose()
{
    if (ComposeWindow* compose = forms_->compose)
        compose->openBlank();
}

void MainWindow::composeChosen() { openCompose(); }

void MainWindow::composeToContact()
{
    // The window is tested before the lookup, so with no compose window the address is not passed
    // on.
    ComposeWindow* compose = forms_->compose;
    // The contact's address into To.
    if (compose && lookUpSelectedContact())
        compose->openAddressed();
}

void MainWindow::sendFileToContact()
{
    SendFileWindow* sendFile = forms_->sendFile;
    // The contact's address becomes the recipient of the next file.
    if (sendFile && lookUpSelectedContact())
        sendFile->openForFile();
}

void MainWindow::openNews()
{
    if (NewsWindow* news = forms_->news)
        news->openBlank();
}

}  // namespace zarvo::windows
