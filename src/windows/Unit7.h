#pragma once

#include "windows/SendWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarvo::windows {

// The send-file window: one file from the disk to the contact of the last contact lookup, as
// the attachment of a mail of fixed wording.
class TForm7 : public SendWindow {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    // The contact lookup's address: the recipient of the next file.
    void setAddressee(const QString& address);
    // Opened for a new file: the file field empty; a result left showing stays until its "OK".
    void openForFile();

protected:
    QCoro::Task<> send() override;

private:
    QLabel* TntLabel1 = nullptr;
    QLineEdit* TntEdit1 = nullptr;  // the path of the file
    QPushButton* fayl = nullptr;
    QLabel* TntLabel2 = nullptr;

    void faylClick();
    void Button1Click() override;  // also empties the file field
};

}  // namespace zarvo::windows
