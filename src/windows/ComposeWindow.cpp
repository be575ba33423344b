#include "windows/ComposeWindow.h"

#include "windows/FieldBytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zarvo::windows {

ComposeWindow::ComposeWindow(session::Account& account, QWidget* parent)
    : SendWindow(account, QStringLiteral("Form6"), QStringLiteral("Mektub gonder"), QSize(554, 522), QPoint(373, 189),
                 {QStringLiteral("Məktub Göndərildi"), QStringLiteral("Məktub Göndərilmədi. Yenidən göndərin.")}, parent)
{
    buildLetterPanels(185, QStringLiteral("pics/banner-mail.png"), &portal::Endpoints::sponsorAddress, 355, 446);
    toLabel = labelAt(topPanel, "TntLabel1", QStringLiteral("Kimə :"), QPoint(40, 98), 83);
    toEdit = editAt(topPanel, "Edit1", QRect(83, 95, 438, 21));
    ccLabel = labelAt(topPanel, "TntLabel3", QStringLiteral("CC :"), QPoint(40, 125), 83);
    ccEdit = editAt(topPanel, "Edit2", QRect(83, 122, 438, 21));
    subjectLabel = labelAt(topPanel, "TntLabel2", QStringLiteral("Başlıq :"), QPoint(40, 152), 83);
    subjectEdit = editAt(topPanel, "Edit3", QRect(83, 149, 438, 21));

    buildResultPanel(QRect(168, 264, 233, 113), QPoint(80, 80));

    for (QLineEdit* field : {toEdit, ccEdit, subjectEdit})
        pressOnEnter(field);
    setKeyField(toEdit);

    setTabOrder(toEdit, ccEdit);
    setTabOrder(ccEdit, subjectEdit);
    setTabOrder(subjectEdit, messageText);
    setTabOrder(messageText, sendButton);
    setTabOrder(sendButton, exitButton);
    takeLineBreaksAsSpaces(this);
}

void ComposeWindow::openBlank()
{
    toEdit->clear();
    // openAddressed clears the remaining fields, hides the last result and opens the window, so
    // only To is left to do here.
    openAddressed();
}

void ComposeWindow::setAddressee(const QString& address)
{
    toEdit->setText(address);
    mail().SetRecipients(address);
}

void ComposeWindow::openAddressed()
{
    ccEdit->clear();
    subjectEdit->clear();
    messageText->clear();
    hideResult();
    open();
}

QCoro::Task<> ComposeWindow::send()
{
    readAccount();
    // The CC addresses travel in the To list; SetRecipients drops the empty entries.
    mail().SetRecipients(toEdit->text() + QStringLiteral(" , ") + ccEdit->text());
    mail().SetSubject(subjectEdit->text());
    mail().SetBody(linesOf(messageText));
    // Before the checks below: a press that sends nothing still closes an old connection.
    co_await closeEarlierConnection();
    if (toEdit->text().isEmpty() || messageText->toPlainText().isEmpty())
        co_return;
    const QStringList typed{toEdit->text(), ccEdit->text(), subjectEdit->text()};
    co_await deliver(typed);
}

}  // namespace zarvo::windows
