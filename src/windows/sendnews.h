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

    // A new item: title and text empty; the category of the last item stays chosen.
    void openBlank();

protected:
    QCoro::Task<> send() override;

private:
    QLabel* TntLabel1 = nullptr;
    QLineEdit* Edit1 = nullptr;  // title
    QLabel* TntLabel2 = nullptr;
    QComboBox* combobox = nullptr;  // category
};

}  // namespace zarvo::windows
