#pragma once

#include "windows/SendWindow.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace zarvo::windows {

// The news window: a title, a category and a text, sent as a mail to the portal's news
// mailbox; the category travels in the subject.
class TForm5 : public SendWindow {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

protected:
    QCoro::Task<> send() override;

private:
    QLabel* TntLabel1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // title
    QLabel* TntLabel2 = nullptr;
    QComboBox* combobox = nullptr;  // category

    friend class TForm1;  // its entry resets the fields it names
};

}  // namespace zarvo::windows
