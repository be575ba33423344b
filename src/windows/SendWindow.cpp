#include "windows/SendWindow.h"

#include "app/StorePaths.h"
#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/Guarded.h"
#include "desktop/Placement.h"
#include "desktop/Shell.h"
#include "mail/LineBreaks.h"
#include "mail/MailError.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"
#include "windows/ClickImage.h"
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

namespace keys = store::keys;

namespace {

// clSkyBlue; the skin paints it its own way.
const QColor SkyBlue(166, 202, 240);

}  // namespace

SendWindow::SendWindow(const QString& objectName, const QString& caption, QSize client, QPoint position, ResultTexts texts,
                       QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
    , texts_(std::move(texts))
{
    setupToolWindow(this, objectName, caption, client.width(), client.height());
    move(position);

    // Checked on every change of the key field and, while shown, every half second.
    Timer1 = buttonStateTimer(this, [this] { Timer1Timer(); });
}

void SendWindow::GetSettings()
{
    const store::IniFile ini(settingsPath());
    smtp_.setUsername(QByteArray::fromStdString(ini.ReadString(keys::MainSection, keys::Username)));
    smtp_.setPassword(QByteArray::fromStdString(ini.ReadBytes(keys::MainSection, keys::Parol)));
    mail_.setFrom(QString::fromStdString(ini.ReadString(keys::MainSection, keys::Mail)));

    smtp_.setPassword(QByteArray::fromStdString(store::UnscramblePassword(smtp_.Password().toStdString())));
    // The name is read afresh above, so the suffix never doubles.
    smtp_.setUsername(smtp_.Username() + '+' + portal::endpoints().mailDomain.toUtf8());
}

void SendWindow::TntButton1Click()
{
    if (sending_)
        return;
    sending_ = true;
    desktop::runGuarded([this]() -> QCoro::Task<> {
        auto done = qScopeGuard([this] { sending_ = false; });
        const desktop::BusyCursor busy(this);
        co_await send();
    });
}

QCoro::Task<> SendWindow::closeEarlierConnection()
{
    // A connection the server has hung up on meanwhile reads as closed already.
    if (smtp_.IsConnected())
        co_await smtp_.Disconnect();
}

QCoro::Task<> SendWindow::deliver(QStringList typed)
{
    const portal::Endpoints& portal = portal::endpoints();
    smtp_.setHost(portal.mailHost);
    smtp_.setPort(portal.smtpPort);
    smtp_.setTls({mail::tlsModeFromName(portal.smtpTls).value_or(mail::TlsMode::Required), portal.caFile});
    bool sent = false;
    try {
        for (const QString& text : std::as_const(typed)) {
            if (mail::breaksLine(text))
                throw mail::MailError(QStringLiteral("A field holds a line break."));
        }
        co_await smtp_.Connect();
        co_await smtp_.SendMessage(mail_);
        sent = true;
    } catch (...) {
        // Unreachable server, refused login or recipient, an unreadable file, a line break in
        // an address or the subject: all end in the red text.
    }
    showResult(sent);
}

void SendWindow::showResult(bool sent)
{
    QPalette pal = TntPanel2->palette();
    pal.setColor(QPalette::WindowText, sent ? QColor(Qt::black) : QColor(Qt::red));
    TntPanel2->setPalette(pal);
    TntPanel2->setText(sent ? texts_.sent : texts_.notSent);
    TntPanel2->show();
    TntPanel2->raise();
}

void SendWindow::Timer1Timer()
{
    if (keyField_)
        TntButton1->setEnabled(!keyField_->text().isEmpty());
}

void SendWindow::Button1Click() { hideResult(); }

void SendWindow::TntButton2Click() { close(); }

void SendWindow::hideResult() { TntPanel2->hide(); }

void SendWindow::Image1Click()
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
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->adjustSize();
    l->move(std::min(at.x(), fieldLeft - 3 - l->width()), at.y());
    return l;
}

QLineEdit* SendWindow::editAt(QWidget* parent, const char* name, QRect geometry)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(geometry);
    return e;
}

QPushButton* SendWindow::buttonAt(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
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
    TntPanel1 = new QWidget(this);
    TntPanel1->setObjectName(QStringLiteral("TntPanel1"));
    TntPanel1->setGeometry(0, 0, width(), topHeight);

    bannerAddress_ = address;
    GroupBox1 = new QGroupBox(QStringLiteral(" REKLAM "), TntPanel1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, width(), BannerHeight);
    auto* layout = new QVBoxLayout(GroupBox1);
    layout->setContentsMargins(4, 2, 4, 4);
    Image1 = new ClickImage(GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    const QPixmap banner(desktop::exePath(picture));
    if (banner.isNull()) {
        Image1->setText(QStringLiteral("ZARVO! Live"));
        Image1->setAlignment(Qt::AlignCenter);
    } else {
        Image1->setPixmap(banner);
    }
    layout->addWidget(Image1);
    connect(Image1, &ClickImage::clicked, this, &SendWindow::Image1Click);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, topHeight, width(), height() - topHeight - BottomHeight);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the buttons, as the tab order says.
    Memo1->setTabChangesFocus(true);
    QFont memoFont(QStringLiteral("Tahoma"));
    memoFont.setStyleHint(QFont::SansSerif);
    memoFont.setPixelSize(12);
    Memo1->setFont(memoFont);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(0, height() - BottomHeight, width(), BottomHeight);
    buildSendButton(Panel2, QRect(sendLeft, 16, 75, 25));
    TntButton2 = buttonAt(Panel2, "TntButton2", QStringLiteral("Çıxış"), QRect(exitLeft, 16, 75, 25));
    connect(TntButton2, &QPushButton::clicked, this, &SendWindow::TntButton2Click);
}

void SendWindow::buildSendButton(QWidget* parent, QRect geometry)
{
    TntButton1 = buttonAt(parent, "TntButton1", QStringLiteral("Göndər"), geometry);
    TntButton1->setDefault(true);
    connect(TntButton1, &QPushButton::clicked, this, &SendWindow::TntButton1Click);
}

void SendWindow::pressOnEnter(QLineEdit* field)
{
    // click() does nothing while the button is disabled.
    connect(field, &QLineEdit::returnPressed, TntButton1, &QPushButton::click);
}

void SendWindow::buildResultPanel(QRect geometry, QPoint okAt)
{
    TntPanel2 = new QLabel(this);
    TntPanel2->setObjectName(QStringLiteral("TntPanel2"));
    TntPanel2->setGeometry(geometry);
    TntPanel2->setText(texts_.sent);
    TntPanel2->setAlignment(Qt::AlignCenter);
    TntPanel2->setWordWrap(true);
    TntPanel2->setFrameShape(QFrame::Panel);
    TntPanel2->setFrameShadow(QFrame::Raised);
    // The text stands above the button.
    TntPanel2->setContentsMargins(8, 4, 8, geometry.height() - okAt.y());
    QPalette sky = TntPanel2->palette();
    sky.setColor(QPalette::Window, SkyBlue);
    sky.setColor(QPalette::WindowText, Qt::black);
    TntPanel2->setPalette(sky);
    TntPanel2->setAutoFillBackground(true);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    TntPanel2->setFont(bold);

    Button1 = buttonAt(TntPanel2, "Button1", QStringLiteral("OK"), QRect(okAt, QSize(75, 25)));
    Button1->setFont(font());
    connect(Button1, &QPushButton::clicked, this, &SendWindow::Button1Click);
    TntPanel2->hide();
}

void SendWindow::setKeyField(QLineEdit* field)
{
    keyField_ = field;
    connect(field, &QLineEdit::textChanged, this, &SendWindow::Timer1Timer);
    Timer1Timer();
}

void SendWindow::setWindowColour(const QColor& colour)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
}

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
