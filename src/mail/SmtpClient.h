#pragma once

#include "mail/LineChannel.h"
#include "mail/ServerSettings.h"
#include "mail/Tls.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace zarvo::mail {

class SecretBytes;

class MailMessage;

// One reply of an SMTP server: the code and the text of each line ("250-a", "250 b" -> a, b).
struct SmtpReply {
    int code = 0;
    QList<QByteArray> lines;
    QString text() const;  // the lines joined by "\n"; the code when the server gave no text
};

// SMTP client: EHLO (falling back to HELO), STARTTLS (RFC 3207) or implicit TLS as tls() says,
// AUTH LOGIN when offered, else AUTH PLAIN (RFC 4616), PIPELINING when offered. Every wait is
// bounded (Timeouts); every failure throws MailError.
class SmtpClient : public QObject, public ServerConfigured {
    Q_OBJECT
public:
    explicit SmtpClient(QObject* parent = nullptr);
    ~SmtpClient() override;

    // 220 greeting, then EHLO (its reply lines after the first are the capabilities) or HELO;
    // when STARTTLS is offered (or tls() requires it), STARTTLS, the handshake and EHLO again.
    // A failed upgrade never goes on in clear, and in StartTls mode a server that offered
    // STARTTLS earlier in this run and offers it no longer is refused.
    // Connected, or failed and closed. On a connected client fails with "Already connected.".
    QCoro::Task<> Connect();
    // "QUIT" (221) when connected, then closes (a TLS close alert first where encrypted); closed
    // afterwards even when "QUIT" failed.
    QCoro::Task<> Disconnect();
    // The same goodbye where nothing depends on it (the program's end): waits at most
    // goodbyeTimeout() for the answer and never fails; true when the server confirmed it.
    QCoro::Task<bool> DisconnectQuietly();
    // Drops the connection at once, without a goodbye: an operation waiting on the server fails
    // with "Connection closed.". A mail whose final "." had not gone out is not sent.
    void Abort() { drop(); }
    bool IsConnected() const;
    bool IsEncrypted() const { return channel_.isEncrypted(); }
    // Logs in once per connection when a user name is set and AUTH is offered: LOGIN where
    // offered, else PLAIN; in clear only where tls() is StartTls (the server offered nothing to
    // upgrade to). A server whose AUTH offers neither is refused before "MAIL FROM", naming what
    // it offers; one without AUTH gets the mail without a login. Then RSET, MAIL FROM, RCPT TO
    // for To, CC, BCC, DATA, the message, ".". On any refusal sends "RSET" and throws the server's
    // text. Returns only when the server accepted the message.
    // The message is checked (addresses, header values, attached files) before a byte is sent.
    QCoro::Task<> SendMessage(MailMessage& message);

    QList<QByteArray> capabilities() const { return capabilities_; }

private:
    QCoro::Task<SmtpReply> readReply();
    // Sends the line and reads its reply; a reply with another code is a refusal.
    QCoro::Task<> command(QByteArray line, int accepted);
    // The same for a line that carries the password, "\r\n" included; the caller wipes it.
    QCoro::Task<> secretCommand(const SecretBytes& line, int accepted);
    // After a refusal: "RSET" so the next message starts clean, then the server's text.
    QCoro::Task<> refuse(SmtpReply reply);
    QCoro::Task<> login();
    QCoro::Task<bool> greet();  // EHLO, or HELO when EHLO is refused (false)
    QCoro::Task<> secure(bool extended);
    void drop();

    LineChannel channel_;
    QList<QByteArray> capabilities_;
    bool authenticated_ = false;
    bool busy_ = false;
};

}  // namespace zarvo::mail
