#pragma once

#include "windows/SendWindow.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace zarvo::windows {

// The news window: a title, a category and a text, sent as a mail to the portal's news
// mailbox; the category travels in the subject.
class NewsWindow : public SendWindow {
    Q_OBJECT
public:
    explicit NewsWindow(session::Account& account, QWidget* parent = nullptr);

    // A new item: title and text empty; the category of the last item stays chosen.
    void openBlank();

protected:
    QCoro::Task<> send() override;

private:
    QLabel* titleLabel = nullptr;
    QLineEdit* titleEdit = nullptr;  // title
    QLabel* categoryLabel = nullptr;
    QComboBox* categoryCombo = nullptr;  // category
};

}  // namespace zarvo::windows
