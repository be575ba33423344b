/*
 * Builds the compose form on top of SendWindow and turns its fields into a mail. Both ways of
 * opening end in openAddressed, which clears everything except To, so whatever To should hold must
 * be set before it. Sending fills the mail from the fields, closes the earlier connection, checks
 * the required fields and then delivers.
 */
#include "windows/sendmail.h"

#include "windows/FieldBytes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zarvo::windows {

TForm6::TForm6(QWidget* parent)
    : SendWindow(QStringLiteral("Form6"), QStringLiteral("Mektub gonder"), QSize(554, 522), QPoint(373, 189),
                 {QStringLiteral("Məktub Göndərildi"), QStringLiteral("Məktub Göndərilmədi. Yenidən göndərin.")}, parent)
{
    buildLetterPanels(185, QStringLiteral("pics/banner-mail.png"), &portal::Endpoints::sponsorAddress, 355, 446);
    TntLabel1 = labelAt(TntPanel1, "TntLabel1", QStringLiteral("Kimə :"), QPoint(40, 98), 83);
    // The three rows are 27 pixels apart, and each label is given 83, the left edge of its field,
    // as its last argument.
    Edit1 = editAt(TntPanel1, "Edit1", QRect(83, 95, 438, 21));
    TntLabel3 = labelAt(TntPanel1, "TntLabel3", QStringLiteral("CC :"), QPoint(40, 125), 83);
    Edit2 = editAt(TntPanel1, "Edit2", QRect(83, 122, 438, 21));
    TntLabel2 = labelAt(TntPanel1, "TntLabel2", QStringLiteral("Başlıq :"), QPoint(40, 152), 83);
    Edit3 = editAt(TntPanel1, "Edit3", QRect(83, 149, 438, 21));

    buildResultPanel(QRect(168, 264, 233, 113), QPoint(80, 80));

    for (QLineEdit* field : {Edit1, Edit2, Edit3})
        pressOnEnter(field);
    setKeyField(Edit1);

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Memo1);
    setTabOrder(Memo1, TntButton1);
    setTabOrder(TntButton1, TntButton2);
    takeLineBreaksAsSpaces(this);
}

void TForm6::openBlank()
{
    Edit1->clear();
    openAddressed();
}

void TForm6::setAddressee(const QString& address)
{
    // Does not open the window. send() builds the recipients again from the fields, so a later
    // edit of To by the user counts.
    Edit1->setText(address);
    mail().SetRecipients(address);
}

void TForm6::openAddressed()
{
    Edit2->clear();
    Edit3->clear();
    Memo1->clear();
    hideResult();
    open();
}

QCoro::Task<> TForm6::send()
{
    GetSettings();
    // The CC addresses travel in the To list; SetRecipients drops the empty entries.
    mail().SetRecipients(Edit1->text() + QStringLiteral(" , ") + Edit2->text());
    mail().setSubject(Edit3->text());
    mail().setBody(linesOf(Memo1));
    // Before the checks below: a press that sends nothing still closes an old connection.
    co_await closeEarlierConnection();
    // Only To and the text are required: CC alone is not enough, and an empty subject goes
    // through. Spaces alone count as filled in.
    if (Edit1->text().isEmpty() || Memo1->toPlainText().isEmpty())
        co_return;
    const QStringList typed{Edit1->text(), Edit2->text(), Edit3->text()};
    co_await deliver(typed);
}

}  // namespace zarvo::windows
