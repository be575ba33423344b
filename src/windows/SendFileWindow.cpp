#include "windows/SendFileWindow.h"

#include "windows/FieldBytes.h"

#include "desktop/FileDialogs.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zarvo::windows {

SendFileWindow::SendFileWindow(session::Account& account, QWidget* parent)
    : SendWindow(account, QStringLiteral("Form7"), QStringLiteral("Fayl gonder"), QSize(311, 159), QPoint(587, 364),
                 {QStringLiteral("Fayl Göndərildi"), QStringLiteral("Fayl Göndərilmədi. Yenidən göndərin.")}, parent)
{
    // clInactiveCaptionText
    setWindowColour(QColor(216, 228, 248));

    fileLabel = labelAt(this, "TntLabel1", QStringLiteral("Fayl :"), QPoint(16, 24), 49);
    fileEdit = editAt(this, "TntEdit1", QRect(49, 21, 184, 21));
    browseButton = buttonAt(this, "fayl", QStringLiteral("..."), QRect(239, 19, 51, 25));
    browseButton->setCursor(Qt::ArrowCursor);
    connect(browseButton, &QPushButton::clicked, this, &SendFileWindow::chooseFile);
    buildSendButton(this, QRect(216, 64, 75, 25));

    sizeNote = new QLabel(QStringLiteral("Not : Göndərilmə vaxtı göndərilən faylın ölçüsündən aslıdır"), this);
    sizeNote->setObjectName(QStringLiteral("TntLabel2"));
    // Two lines where the face is wider than Tahoma.
    sizeNote->setGeometry(16, 100, 280, 30);
    sizeNote->setWordWrap(true);
    sizeNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette blue = sizeNote->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    sizeNote->setPalette(blue);

    buildResultPanel(QRect(16, 8, 276, 109), QPoint(100, 72));

    pressOnEnter(fileEdit);
    setKeyField(fileEdit);

    setTabOrder(sendButton, fileEdit);
    setTabOrder(fileEdit, browseButton);
    takeLineBreaksAsSpaces(this);
}

QCoro::Task<> SendFileWindow::send()
{
    // Only the file named now goes out: the parts of earlier presses are dropped, while the
    // recipients of the last contact lookup stay.
    const QList<mail::Address> recipients = mail().Recipients();
    mail().ClearMessage();
    mail().Recipients() = recipients;

    readAccount();
    mail().SetSubject(QStringLiteral("FAYL"));
    mail().SetBody({QStringLiteral("Size ") + mail().From() + QStringLiteral(" terefinden fayl gonderilib.")});
    const QString path = fileEdit->text();
    // A path that names no file sends the mail without one.
    if (QFileInfo(path).isFile())
        mail().AddAttachmentFile(path);
    co_await closeEarlierConnection();
    if (path.isEmpty())
        co_return;
    co_await deliver();
}

void SendFileWindow::setAddressee(const QString& address) { mail().SetRecipients(address); }

void SendFileWindow::openForFile()
{
    fileEdit->clear();
    open();
}

void SendFileWindow::chooseFile()
{
    // A dialog that gives no path leaves the field as it was.
    if (const std::optional<QString> chosen = desktop::FileDialogs::getOpenFileName(this))
        fileEdit->setText(*chosen);
}

void SendFileWindow::confirmResult()
{
    SendWindow::confirmResult();
    // Emptying the key field also disables the send button until a new path is entered.
    fileEdit->clear();
}

}  // namespace zarvo::windows
