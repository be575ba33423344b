#pragma once

#include "desktop/Skin.h"
#include "mail/MailMessage.h"
#include "portal/Endpoints.h"
#include "session/Outbox.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace zarvo::session {
class Account;
}

namespace zarvo::windows {

class ClickImage;

// What the compose, send-file and news windows have in common: their own message and SMTP
// session (an outbox), the account read afresh from the settings file at every send, the send itself with
// its result panel, and the rule that enables "Göndər" only while the window's key field
// holds text. Each window adds its controls and the steps that fill its message.
class SendWindow : public QWidget {
    Q_OBJECT
public:
    mail::MailMessage& mail() { return mail_; }
    session::Outbox& outbox() { return outbox_; }

    desktop::Skin skin;  // made active by the window's entries

    // The account as the settings file holds it now (its login "Username" + "+" + domain, the
    // password from the keyring or the unscrambled "Parol", else this run's), and its "Mail" as
    // the From address; each empty when the file or key is missing.
    void readAccount();

    // The press of "Göndər". While a send of this window runs, another press is ignored:
    // it would refill the message that is going out.
    void startSend();
    bool isSending() const { return sending_; }
    // The program ends: a send in progress stops now (its connection dropped), unsent.
    void abandonSend() { outbox_.abort(); }

    // "Göndər" enabled only while the key field holds text.
    void updateSendButton();
    virtual void confirmResult();  // "OK" of the result panel
    void leave();                  // "Çıxış": hides the window; its contents stay
    void openBanner();             // the banner

    // What every entry ends with: skin on, window shown and brought forward.
    void open();
    void hideResult();

protected:
    struct ResultTexts {
        QString sent;
        QString notSent;
    };

    SendWindow(session::Account& account, const QString& objectName, const QString& caption, QSize client, QPoint position,
               ResultTexts texts, QWidget* parent);

    // The steps of the window's send, in its order; they end with deliver() or stop early.
    virtual QCoro::Task<> send() = 0;
    // Closes what an earlier send left open, so the next Connect starts afresh. A failure here
    // is not the send's: it goes to the error report.
    QCoro::Task<> closeEarlierConnection();
    // The send under one guard; any failure ends in the red text. The typed
    // texts are refused there too when they hold a line break: an address list would take it
    // as folding and send to what follows it.
    QCoro::Task<> deliver(QStringList typed = {});

    // Builders for the controls the windows share.
    // A label at its place, or moved left as far as needed to end before its field: the
    // desktop's font may be wider than the one the layout was drawn for.
    QLabel* labelAt(QWidget* parent, const char* name, const QString& text, QPoint at, int fieldLeft);
    QLineEdit* editAt(QWidget* parent, const char* name, QRect geometry);
    QPushButton* buttonAt(QWidget* parent, const char* name, const QString& text, QRect geometry);
    // The letter-writing layout of the compose and news windows: topPanel on top with the
    // " REKLAM " banner (a click opens the endpoint the window names), messageText below it, and
    // bottomPanel at the bottom with "Göndər" and "Çıxış".
    void buildLetterPanels(int topHeight, const QString& picture, QString portal::Endpoints::*address, int sendLeft,
                           int exitLeft);
    // "Göndər", the send button; Enter in a one-line field presses it too.
    void buildSendButton(QWidget* parent, QRect geometry);
    void pressOnEnter(QLineEdit* field);
    void buildResultPanel(QRect geometry, QPoint okAt);
    void setKeyField(QLineEdit* field);
    void setWindowColour(const QColor& colour);

    // A multi-line field's text as message lines; a final line break makes no extra line.
    static QStringList linesOf(const QPlainTextEdit* memo);

    QWidget* topPanel = nullptr;
    QGroupBox* bannerBox = nullptr;
    ClickImage* banner = nullptr;
    QPlainTextEdit* messageText = nullptr;
    QWidget* bottomPanel = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* exitButton = nullptr;
    QLabel* resultText = nullptr;
    QPushButton* resultOkButton = nullptr;
    QTimer* sendButtonTimer = nullptr;

private:
    void showResult(bool sent);

    session::Account& account_;
    mail::MailMessage mail_;
    session::Outbox outbox_;
    ResultTexts texts_;
    QString portal::Endpoints::*bannerAddress_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    bool sending_ = false;
};

}  // namespace zarvo::windows
