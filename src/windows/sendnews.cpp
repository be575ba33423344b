/*
 * Builds the news form on top of SendWindow and mails the item to one fixed recipient taken from
 * the portal's endpoints. Each press of send fills the mail from the fields first, then checks
 * title and text, and only then closes the earlier connection and delivers. The category is read
 * as text, so a typed one and a listed one are treated alike.
 */
#include "windows/sendnews.h"

#include "windows/FieldBytes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zarvo::windows {

TForm5::TForm5(QWidget* parent)
    : SendWindow(QStringLiteral("Form5"), QStringLiteral("Xeber gonder"), QSize(546, 488), QPoint(400, 269),
                 {QStringLiteral("Xəbər Göndərildi"), QStringLiteral("Xəbər Göndərilmədi. Yenidən göndərin.")}, parent)
{
    // clGradientInactiveCaption
    setWindowColour(QColor(215, 228, 242));

    buildLetterPanels(137, QStringLiteral("pics/banner-news.png"), &portal::Endpoints::siteAddress, 315, 407);
    TntLabel1 = labelAt(TntPanel1, "TntLabel1", QStringLiteral("Başlıq :"), QPoint(16, 107), 56);
    Edit1 = editAt(TntPanel1, "Edit1", QRect(56, 104, 201, 21));
    TntLabel2 = labelAt(TntPanel1, "TntLabel2", QStringLiteral("Kateqoriya :"), QPoint(287, 107), 352);

    combobox = new QComboBox(TntPanel1);
    combobox->setObjectName(QStringLiteral("combobox"));
    combobox->setGeometry(352, 104, 130, 21);
    // Any typed text is the category as it stands; it is never added to the list.
    combobox->setEditable(true);
    combobox->setInsertPolicy(QComboBox::NoInsert);
    combobox->addItems({QStringLiteral("Avto"), QStringLiteral("Kino"), QStringLiteral("Mobil"), QStringLiteral("Musiqi"),
                        QStringLiteral("Oyun"), QStringLiteral("Proqram"), QStringLiteral("Müxtəlif")});
    // Adding items to an empty combo box selects the first one; -1 undoes that, so the prompt
    // stands in the field instead of "Avto".
    combobox->setCurrentIndex(-1);
    combobox->setEditText(QStringLiteral("Seçin"));

    buildResultPanel(QRect(168, 208, 222, 121), QPoint(74, 88));

    pressOnEnter(Edit1);
    // An editable combo box has a line edit, any other returns null here, so this must come after
    // setEditable(true).
    pressOnEnter(combobox->lineEdit());
    setKeyField(Edit1);

    setTabOrder(Edit1, combobox);
    setTabOrder(combobox, Memo1);
    setTabOrder(Memo1, TntButton1);
    setTabOrder(TntButton1, TntButton2);
    takeLineBreaksAsSpaces(this);
}

void TForm5::openBlank()
{
    Edit1->clear();
    Memo1->clear();
    hideResult();
    open();
}

QCoro::Task<> TForm5::send()
{
    GetSettings();
    mail().SetRecipients(portal::endpoints().newsAddress);
    // Title "Final" with category "Kino" gives the subject "Final : Kino".
    mail().setSubject(Edit1->text() + QStringLiteral(" : ") + combobox->currentText());
    mail().setBody(linesOf(Memo1));
    // The category is not checked here; an empty title or an empty text stops the sending.
    if (Edit1->text().isEmpty() || Memo1->toPlainText().isEmpty())
        co_return;
    // After the checks: a press that sends nothing leaves an old connection open.
    co_await closeEarlierConnection();
    const QStringList typed{Edit1->text(), combobox->currentText()};
    co_await deliver(typed);
}

}  // namespace zarvo::windows
