#pragma once

#include "windows/SendWindow.h"

class QLabel;
class QLineEdit;

namespace zarvo::windows {

// The compose window: a plain-text mail to the typed addresses, opened blank or addressed to
// the contact selected in the main window.
class ComposeWindow : public SendWindow {
    Q_OBJECT
public:
    explicit ComposeWindow(session::Account& account, QWidget* parent = nullptr);

    // "Mail göndər" with nothing chosen: every field empty.
    void openBlank();
    // The contact lookup's address: into To and the message's recipients.
    void setAddressee(const QString& address);
    // Addressed to the last contact looked up: To kept, the other fields empty.
    void openAddressed();

protected:
    QCoro::Task<> send() override;

private:
    QLabel* toLabel = nullptr;
    QLineEdit* toEdit = nullptr;  // To
    QLabel* ccLabel = nullptr;
    QLineEdit* ccEdit = nullptr;  // CC
    QLabel* subjectLabel = nullptr;
    QLineEdit* subjectEdit = nullptr;  // subject
};

}  // namespace zarvo::windows
