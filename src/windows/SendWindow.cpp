#include "windows/SendWindow.h"

#include "desktop/Accessible.h"
#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/Guarded.h"
#include "desktop/Placement.h"
#include "desktop/Shell.h"
#include "desktop/StorePaths.h"
#include "mail/LineBreaks.h"
#include "mail/MailError.h"
#include "session/Account.h"
#include "windows/ClickImage.h"
#include "windows/Colours.h"
#include "windows/Controls.h"
#include "windows/ToolWindow.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zarvo::windows {

SendWindow::SendWindow(session::Account& account, const QString& objectName, const QString& caption, QSize client,
                       QPoint position, ResultTexts texts, QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
    , account_(account)
    , outbox_(account)
    , texts_(std::move(texts))
{
    setupToolWindow(this, objectName, caption, client.width(), client.height());
    move(position);

    // Checked on every change of the key field and, while shown, every half second.
    sendButtonTimer = buttonStateTimer(this, [this] { updateSendButton(); });
}

void SendWindow::readAccount()
{
    account_.refresh(desktop::settingsPath());
    mail_.SetFrom(account_.address);
}

void SendWindow::startSend()
{
    // A press while a mail is still going out is dropped, so two presses never work on the client
    // and the message at once.
    if (sending_)
        return;
    sending_ = true;
    desktop::runGuarded([this]() -> QCoro::Task<> {
        // Frees the window however send() ends, by return or by exception. The guard is declared
        // first and so destroyed last, after the busy cursor is gone.
        auto done = qScopeGuard([this] { sending_ = false; });
        const desktop::BusyCursor busy(this);
        co_await send();
    });
}

QCoro::Task<> SendWindow::closeEarlierConnection() { co_await outbox_.closeEarlierConnection(); }

QCoro::Task<> SendWindow::deliver(QStringList typed)
{
    bool sent = false;
    try {
        for (const QString& text : std::as_const(typed)) {
            if (mail::breaksLine(text))
                throw mail::MailError(QStringLiteral("A field holds a line break."));
        }
        co_await outbox_.send(mail_);
        sent = true;
    } catch (...) {
        // Unreachable server, refused login or recipient, an unreadable file, a line break in
        // an address or the subject: all end in the red text.
    }
    showResult(sent);
}

void SendWindow::showResult(bool sent)
{
    QPalette pal = resultText->palette();
    pal.setColor(QPalette::WindowText, sent ? QColor(Qt::black) : QColor(Qt::red));
    resultText->setPalette(pal);
    resultText->setText(sent ? texts_.sent : texts_.notSent);
    // Spoken when the panel appears; one that shows already is told again.
    const bool shown = resultText->isVisible();
    resultText->show();
    resultText->raise();
    if (shown)
        desktop::accessible::announce(resultText);
    // Its "OK" is what the user answers next; it carries the result, which a reader says with
    // the button that takes the focus.
    resultOkButton->setAccessibleDescription(resultText->text());
    resultOkButton->setFocus(Qt::OtherFocusReason);
}

// With no key field set, the check leaves the button alone; the timer exists before the derived
// constructor has built a button.
void SendWindow::updateSendButton()
{
    if (keyField_)
        sendButton->setEnabled(!keyField_->text().isEmpty());
}

void SendWindow::confirmResult() { hideResult(); }

void SendWindow::leave() { close(); }

void SendWindow::hideResult() { resultText->hide(); }

void SendWindow::openBanner()
{
    if (bannerAddress_)
        desktop::OpenWithShell(portal::endpoints().*bannerAddress_);
}

void SendWindow::open()
{
    skin.setActive(true);
    desktop::showOverMainWindow(this);
}

QLabel* SendWindow::labelAt(QWidget* parent, const char* name, const QString& text, QPoint at, int fieldLeft)
{
    auto* l = named(new QLabel(text, parent), name);
    l->adjustSize();
    // The label moves left when its text would come closer than 3 pixels to the field. With x 16
    // and a field at 49, a label 40 wide goes to 6, while one 20 wide stays at 16.
    l->move(std::min(at.x(), fieldLeft - 3 - l->width()), at.y());
    return l;
}

QLineEdit* SendWindow::editAt(QWidget* parent, const char* name, QRect geometry)
{
    return placed<QLineEdit>(parent, name, geometry);
}

QPushButton* SendWindow::buttonAt(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* b = placed<QPushButton>(parent, name, geometry, text);
    b->setCursor(Qt::PointingHandCursor);
    // Enter presses the focused button.
    b->setAutoDefault(true);
    return b;
}

void SendWindow::buildLetterPanels(int topHeight, const QString& picture, QString portal::Endpoints::*address, int sendLeft,
                                   int exitLeft)
{
    constexpr int BannerHeight = 88;
    constexpr int BottomHeight = 54;
    topPanel = new QWidget(this);
    topPanel->setObjectName(QStringLiteral("TntPanel1"));
    topPanel->setGeometry(0, 0, width(), topHeight);

    bannerAddress_ = address;
    bannerBox = new QGroupBox(QStringLiteral(" REKLAM "), topPanel);
    bannerBox->setObjectName(QStringLiteral("GroupBox1"));
    bannerBox->setGeometry(0, 0, width(), BannerHeight);
    auto* layout = new QVBoxLayout(bannerBox);
    layout->setContentsMargins(4, 2, 4, 4);
    banner = new ClickImage(bannerBox);
    banner->setObjectName(QStringLiteral("Image1"));
    banner->setScaledContents(true);
    const QPixmap pixmap(desktop::exePath(picture));
    if (pixmap.isNull()) {
        banner->setText(QStringLiteral("ZARVO! Live"));
        banner->setAlignment(Qt::AlignCenter);
    } else {
        banner->setPixmap(pixmap);
    }
    layout->addWidget(banner);
    connect(banner, &ClickImage::clicked, this, &SendWindow::openBanner);

    messageText = new QPlainTextEdit(this);
    messageText->setObjectName(QStringLiteral("Memo1"));
    messageText->setGeometry(0, topHeight, width(), height() - topHeight - BottomHeight);
    messageText->setLineWrapMode(QPlainTextEdit::NoWrap);
    messageText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    messageText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the buttons, as the tab order says.
    messageText->setTabChangesFocus(true);
    applyMemoFont(messageText);

    bottomPanel = new QWidget(this);
    bottomPanel->setObjectName(QStringLiteral("Panel2"));
    bottomPanel->setGeometry(0, height() - BottomHeight, width(), BottomHeight);
    buildSendButton(bottomPanel, QRect(sendLeft, 16, 75, 25));
    exitButton = buttonAt(bottomPanel, "TntButton2", QStringLiteral("Çıxış"), QRect(exitLeft, 16, 75, 25));
    connect(exitButton, &QPushButton::clicked, this, &SendWindow::leave);
}

void SendWindow::buildSendButton(QWidget* parent, QRect geometry)
{
    sendButton = buttonAt(parent, "TntButton1", QStringLiteral("Göndər"), geometry);
    sendButton->setDefault(true);
    connect(sendButton, &QPushButton::clicked, this, &SendWindow::startSend);
}

// The send button must exist by now, as the connection is made to that object.
void SendWindow::pressOnEnter(QLineEdit* field)
{
    // click() does nothing while the button is disabled.
    connect(field, &QLineEdit::returnPressed, sendButton, &QPushButton::click);
}

// okAt counts from the panel's corner, not the window's: the button is a child of the panel and is
// shown and hidden with it.
void SendWindow::buildResultPanel(QRect geometry, QPoint okAt)
{
    resultText = new QLabel(this);
    resultText->setObjectName(QStringLiteral("TntPanel2"));
    resultText->setGeometry(geometry);
    resultText->setText(texts_.sent);
    resultText->setAlignment(Qt::AlignCenter);
    resultText->setWordWrap(true);
    resultText->setFrameShape(QFrame::Panel);
    resultText->setFrameShadow(QFrame::Raised);
    // The text stands above the button.
    resultText->setContentsMargins(8, 4, 8, geometry.height() - okAt.y());
    QPalette sky = resultText->palette();
    sky.setColor(QPalette::Window, SkyBlue);
    sky.setColor(QPalette::WindowText, Qt::black);
    resultText->setPalette(sky);
    resultText->setAutoFillBackground(true);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    resultText->setFont(bold);

    resultOkButton = buttonAt(resultText, "Button1", QStringLiteral("OK"), QRect(okAt, QSize(75, 25)));
    // Set back to the window's font, since a child would take over the panel's bold one.
    resultOkButton->setFont(font());
    connect(resultOkButton, &QPushButton::clicked, this, &SendWindow::confirmResult);
    resultText->hide();
}

void SendWindow::setKeyField(QLineEdit* field)
{
    keyField_ = field;
    connect(field, &QLineEdit::textChanged, this, &SendWindow::updateSendButton);
    // Sets the button at once; otherwise it would stay enabled over an empty field until the first
    // edit or timer tick.
    updateSendButton();
}

void SendWindow::setWindowColour(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
}

// Splits the memo into lines and drops one empty last line, left by a closing line break. Two
// lines a and b with a break after each give just a and b. An empty memo gives no lines, and a
// memo holding a single break gives one empty line.
QStringList SendWindow::linesOf(const QPlainTextEdit* memo)
{
    const QString text = memo->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

}  // namespace zarvo::windows
