#include "windows/MainWindow.h"

#include "desktop/ErrorReport.h"
#include "desktop/StorePaths.h"
#include "mail/MailMessage.h"
#include "store/ContactListFile.h"
#include "store/IniFile.h"
#include "store/SettingsKeys.h"
#include "windows/ComposeWindow.h"
#include "windows/Forms.h"
#include "windows/SendFileWindow.h"

#include <QAction>
#include <QListWidget>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

namespace zarvo::windows {

namespace keys = store::keys;

void MainWindow::connectContacts() { connect(deleteContactItem, &QAction::triggered, this, &MainWindow::deleteContact); }

void MainWindow::loadContacts()
{
    const store::IniFile ini(desktop::settingsPath());
    // A fresh installation has no list file yet: its empty list is the user's list, and the
    // exit writes it. A list file that exists but cannot be read is never overwritten.
    std::error_code ec;
    const bool fresh = !std::filesystem::exists(desktop::contactListPath(), ec) && !ec;
    if (fresh)
        contactsLoaded_ = true;
    // An add or a delete that a crash or a full disk cut between the two files is made whole.
    const std::vector<std::string> listed =
        fresh ? std::vector<std::string>() : store::ReadContactList(desktop::contactListPath());
    const std::vector<std::string> names = store::ReconciledContactList(ini, listed);
    if (names != listed) {
        try {
            store::WriteContactList(desktop::contactListPath(), names);
        } catch (const std::exception&) {
            // The list in memory is right; every change and the exit write it again.
        }
    } else if (fresh) {
        // A missing or unreadable list file throws here, before either list changes.
        (void)store::ReadContactList(desktop::contactListPath());
    }
    userlist_->clear();
    for (const std::string& name : names)
        userlist_->addItem(QString::fromStdString(name));
    // From now on the list in memory is the user's list, an empty one included.
    contactsLoaded_ = true;

    for (const std::string& name : names) {
        auto* row = new QTreeWidgetItem(users_);
        row->setText(0, QString::fromStdString(ini.ReadString(name, keys::Name)));
        // A missing or hand-edited picture number still gets its row, so that row i and
        // entry i stay the same contact and a delete removes the one selected.
        bool ok = false;
        const int image = QString::fromStdString(ini.ReadString(name, keys::Image)).toInt(&ok);
        setContactPicture(row, ok ? image : 0);
    }
}

void MainWindow::setContactPicture(QTreeWidgetItem* row, int image) const
{
    if (image >= 0 && image < contactPictures_.size()) {
        row->setIcon(0, contactPictures_.at(image));
        return;
    }
    // A number past the pictures shows none, whether just added or loaded at the next start;
    // the row keeps the height of a row with a picture, its caption clear of the next row.
    row->setIcon(0, QIcon());
    row->setSizeHint(0, QSize(users_->columnWidth(0), users_->iconSize().height() + 2));
}

void MainWindow::appendContactRow(const QString& caption, int image)
{
    auto* row = new QTreeWidgetItem({caption});
    setContactPicture(row, image);
    users_->addTopLevelItem(row);
}

void MainWindow::appendContactName(const QString& name)
{
    userlist_->addItem(name);
    saveContactList();
}

bool MainWindow::listsContact(const QString& name) const
{
    const std::string wanted = name.toStdString();
    for (int i = 0; i < userlist_->count(); ++i) {
        if (store::SameName(userlist_->item(i)->text().toStdString(), wanted))
            return true;
    }
    return false;
}

void MainWindow::passSelectedAddress()
{
    const QList<QTreeWidgetItem*> selected = users_->selectedItems();
    if (selected.isEmpty())
        return;
    const std::string section = selected.first()->text(0).toStdString();
    const store::IniFile ini(desktop::settingsPath());
    const QString email = QString::fromStdString(ini.ReadString(section, keys::Email));
    forms_->compose->setAddressee(email);
    forms_->sendFile->setAddressee(email);
}

void MainWindow::deleteContact()
{
    const QList<QTreeWidgetItem*> selected = users_->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* row = selected.first();
    const int i = users_->indexOfTopLevelItem(row);
    if (i < 0)
        return;
    try {
        // The list first: a refused list write leaves everything as it was, and a crash after it
        // leaves a section the next start puts back into the list (the contact not deleted).
        std::unique_ptr<QListWidgetItem> name(userlist_->takeItem(i));
        try {
            saveContactList();
        } catch (...) {
            userlist_->insertItem(i, name.release());
            throw;
        }
        store::IniFile(desktop::settingsPath()).DeleteKey(row->text(0).toStdString(), keys::Name);
        delete users_->takeTopLevelItem(i);
        // Nothing chosen by the user stays chosen: a second Ctrl+Del must not take the next row.
        users_->clearSelection();
        users_->setCurrentItem(nullptr);
    } catch (...) {
        desktop::reportCurrentException();
    }
}

}  // namespace zarvo::windows
