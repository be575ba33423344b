/*
 * Lays out the news form and turns its fields into one mail. The constructor places the widgets
 * and sets the tab order; openBlank() readies the form for a new item. send() fills the mail from
 * the account and the fields, stops if the title or the text is empty, and otherwise closes the
 * earlier connection before it delivers.
 */
#include "windows/NewsWindow.h"

#include "windows/FieldBytes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zarvo::windows {

NewsWindow::NewsWindow(session::Account& account, QWidget* parent)
    : SendWindow(account, QStringLiteral("Form5"), QStringLiteral("Xeber gonder"), QSize(546, 488), QPoint(400, 269),
                 {QStringLiteral("Xəbər Göndərildi"), QStringLiteral("Xəbər Göndərilmədi. Yenidən göndərin.")}, parent)
{
    // clGradientInactiveCaption
    setWindowColour(QColor(215, 228, 242));

    buildLetterPanels(137, QStringLiteral("pics/banner-news.png"), &portal::Endpoints::siteAddress, 315, 407);
    titleLabel = labelAt(topPanel, "TntLabel1", QStringLiteral("Başlıq :"), QPoint(16, 107), 56);
    titleEdit = editAt(topPanel, "Edit1", QRect(56, 104, 201, 21));
    categoryLabel = labelAt(topPanel, "TntLabel2", QStringLiteral("Kateqoriya :"), QPoint(287, 107), 352);

    categoryCombo = new QComboBox(topPanel);
    categoryCombo->setObjectName(QStringLiteral("combobox"));
    categoryCombo->setGeometry(352, 104, 130, 21);
    // Any typed text is the category as it stands; it is never added to the list.
    categoryCombo->setEditable(true);
    categoryCombo->setInsertPolicy(QComboBox::NoInsert);
    categoryCombo->addItems({QStringLiteral("Avto"), QStringLiteral("Kino"), QStringLiteral("Mobil"), QStringLiteral("Musiqi"),
                             QStringLiteral("Oyun"), QStringLiteral("Proqram"), QStringLiteral("Müxtəlif")});
    // Adding items to an empty box selects the first one, so the selection is dropped here. This
    // also empties the edit field, which is why the prompt text is set afterwards.
    categoryCombo->setCurrentIndex(-1);
    categoryCombo->setEditText(QStringLiteral("Seçin"));

    buildResultPanel(QRect(168, 208, 222, 121), QPoint(74, 88));

    pressOnEnter(titleEdit);
    // The combo box has a line edit only because it was made editable above; otherwise this
    // pointer would be null.
    pressOnEnter(categoryCombo->lineEdit());
    setKeyField(titleEdit);

    // Each call puts its second widget right after its first, so the pairs must stay in chain
    // order.
    setTabOrder(titleEdit, categoryCombo);
    setTabOrder(categoryCombo, messageText);
    setTabOrder(messageText, sendButton);
    setTabOrder(sendButton, exitButton);
    takeLineBreaksAsSpaces(this);
}

void NewsWindow::openBlank()
{
    titleEdit->clear();
    messageText->clear();
    hideResult();
    open();
}

QCoro::Task<> NewsWindow::send()
{
    readAccount();
    mail().SetRecipients(portal::endpoints().newsAddress);
    // Title "A" with category "Kino" gives the subject "A : Kino".
    mail().SetSubject(titleEdit->text() + QStringLiteral(" : ") + categoryCombo->currentText());
    mail().SetBody(linesOf(messageText));
    // Only a truly empty field stops the send; a single space counts as text. The category is not
    // checked.
    if (titleEdit->text().isEmpty() || messageText->toPlainText().isEmpty())
        co_return;
    // After the checks: a press that sends nothing leaves an old connection open.
    co_await closeEarlierConnection();
    const QStringList typed{titleEdit->text(), categoryCombo->currentText()};
    co_await deliver(typed);
}

}  // namespace zarvo::windows
