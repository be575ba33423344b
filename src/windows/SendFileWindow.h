#pragma once

#include "windows/SendWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarvo::windows {

// The send-file window: one file from the disk to the contact of the last contact lookup, as
// the attachment of a mail of fixed wording.
class SendFileWindow : public SendWindow {
    Q_OBJECT
public:
    explicit SendFileWindow(session::Account& account, QWidget* parent = nullptr);

    // The contact lookup's address: the recipient of the next file.
    void setAddressee(const QString& address);
    // Opened for a new file: the file field empty; a result left showing stays until its "OK".
    void openForFile();

protected:
    QCoro::Task<> send() override;

private:
    QLabel* fileLabel = nullptr;
    QLineEdit* fileEdit = nullptr;  // the path of the file
    QPushButton* browseButton = nullptr;
    QLabel* sizeNote = nullptr;

    void chooseFile();
    void confirmResult() override;  // also empties the file field
};

}  // namespace zarvo::windows
