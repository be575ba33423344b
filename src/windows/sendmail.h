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

protected:
    QCoro::Task<> send() override;

private:
    QLabel* TntLabel1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // To
    QLabel* TntLabel3 = nullptr;
    QLineEdit* Edit2 = nullptr;  // CC
    QLabel* TntLabel2 = nullptr;
    QLineEdit* Edit3 = nullptr;  // subject

    friend class TForm1;  // its entries reset the fields they name
};

}  // namespace zarvo::windows
