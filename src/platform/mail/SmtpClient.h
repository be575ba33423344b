#pragma once

#include "platform/mail/LineChannel.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace zarvo::mail {

class MailMessage;

// SMTP client: EHLO (falling back to HELO), AUTH LOGIN when offered, PIPELINING when offered.
class SmtpClient : public QObject {
    Q_OBJECT
public:
    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    QString Host() const { return host_; }
    void setHost(const QString& h) { host_ = h; }
    quint16 Port() const { return port_; }
    void setPort(quint16 p) { port_ = p; }
    QByteArray Username() const { return username_; }
    void setUsername(const QByteArray& u) { username_ = u; }
    QByteArray Password() const { return password_; }
    void setPassword(const QByteArray& p) { password_ = p; }

    QCoro::Task<> Connect();     // 220 greeting, EHLO/HELO
    QCoro::Task<> Disconnect();  // "QUIT" when connected, then closes
    bool IsConnected() const;
    // Logs in once per connection when a user name is set and LOGIN is offered; then
    // RSET, MAIL FROM, RCPT TO for To, CC, BCC, DATA, the message, ".". On any refusal sends
    // "RSET" and throws the server's text. Returns only when the server accepted the message.
    QCoro::Task<> SendMessage(MailMessage& message);

private:
    QString host_;
    quint16 port_ = 2525;
    QByteArray username_;
    QByteArray password_;
    LineChannel channel_;
    QList<QByteArray> capabilities_;
    bool authenticated_ = false;
};

}  // namespace zarvo::mail
