#pragma once

#include "windows/SendWindow.h"

class QLabel;
class QLineEdit;

namespace zarvo::windows {

// The compose window: a plain-text mail to the typed addresses, opened blank or addressed to
// the contact selected in the main window.
class TForm6 : public SendWindow {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);

    // "Mail göndər" with nothing chosen: every field empty.
    void openBlank();
    // The contact lookup's address: into To and the message's recipients.
    void setAddressee(const QString& address);
    // Addressed to the last contact looked up: To kept, the other fields empty.
    void openAddressed();

protected:
    QCoro::Task<> send() override;

private:
    QLabel* TntLabel1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // To
    QLabel* TntLabel3 = nullptr;
    QLineEdit* Edit2 = nullptr;  // CC
    QLabel* TntLabel2 = nullptr;
    QLineEdit* Edit3 = nullptr;  // subject
};

}  // namespace zarvo::windows
