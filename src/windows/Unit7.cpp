/*
 * Sends one file as a mail attachment. The recipient arrives through setAddressee() and waits in
 * the message; the path comes from the file dialog or the keyboard, both by way of the file field.
 * send() then rebuilds the message around that recipient and hands it to deliver().
 */
#include "windows/Unit7.h"

#include "windows/FieldBytes.h"

#include "desktop/FileDialogs.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zarvo::windows {

TForm7::TForm7(QWidget* parent)
    : SendWindow(QStringLiteral("Form7"), QStringLiteral("Fayl gonder"), QSize(311, 159), QPoint(587, 364),
                 {QStringLiteral("Fayl Göndərildi"), QStringLiteral("Fayl Göndərilmədi. Yenidən göndərin.")}, parent)
{
    // clInactiveCaptionText
    setWindowColour(QColor(216, 228, 248));

    // 49 is the left edge of the file field below, the limit this caption must not cross.
    TntLabel1 = labelAt(this, "TntLabel1", QStringLiteral("Fayl :"), QPoint(16, 24), 49);
    TntEdit1 = editAt(this, "TntEdit1", QRect(49, 21, 184, 21));
    fayl = buttonAt(this, "fayl", QStringLiteral("..."), QRect(239, 19, 51, 25));
    fayl->setCursor(Qt::ArrowCursor);
    connect(fayl, &QPushButton::clicked, this, &TForm7::faylClick);
    buildSendButton(this, QRect(216, 64, 75, 25));

    TntLabel2 = new QLabel(QStringLiteral("Not : Göndərilmə vaxtı göndərilən faylın ölçüsündən aslıdır"), this);
    TntLabel2->setObjectName(QStringLiteral("TntLabel2"));
    // Two lines where the face is wider than Tahoma.
    TntLabel2->setGeometry(16, 100, 280, 30);
    TntLabel2->setWordWrap(true);
    TntLabel2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette blue = TntLabel2->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    TntLabel2->setPalette(blue);

    buildResultPanel(QRect(16, 8, 276, 109), QPoint(100, 72));

    pressOnEnter(TntEdit1);
    setKeyField(TntEdit1);

    setTabOrder(TntButton1, TntEdit1);
    setTabOrder(TntEdit1, fayl);
    takeLineBreaksAsSpaces(this);
}

QCoro::Task<> TForm7::send()
{
    // Only the file named now goes out: the parts of earlier presses are dropped, while the
    // recipients of the last contact lookup stay.
    const QList<mail::Address> recipients = mail().Recipients();
    // recipients is a copy, not a reference, so clearing the message cannot empty it before it is
    // put back.
    mail().ClearMessage();
    mail().Recipients() = recipients;

    GetSettings();
    mail().setSubject(QStringLiteral("FAYL"));
    mail().setBody({QStringLiteral("Size ") + mail().From() + QStringLiteral(" terefinden fayl gonderilib.")});
    // Taken before the first co_await: typing in the field during a wait changes neither the
    // attachment nor the check for an empty path.
    const QString path = TntEdit1->text();
    // A path that names no file sends the mail without one.
    if (QFileInfo(path).isFile())
        mail().AddAttachmentFile(path);
    // Runs before the check for an empty path, so a send without a path still closes the old
    // connection and then stops short of deliver().
    co_await closeEarlierConnection();
    if (path.isEmpty())
        co_return;
    co_await deliver();
}

void TForm7::setAddressee(const QString& address) { mail().SetRecipients(address); }

void TForm7::openForFile()
{
    // This is the key field, so emptying it also keeps "Göndər" disabled until a path is there.
    TntEdit1->clear();
    open();
}

void TForm7::faylClick()
{
    // A dialog closed without a choice gives an empty optional, and the field keeps its path.
    if (const std::optional<QString> chosen = desktop::FileDialogs::getOpenFileName(this))
        TntEdit1->setText(*chosen);
}

void TForm7::Button1Click()
{
    SendWindow::Button1Click();
    TntEdit1->clear();
}

}  // namespace zarvo::windows
