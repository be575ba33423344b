#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zarvo::mail {
class MailMessage;
}

namespace zarvo::test {

// One message the fixture's SMTP server accepted.
struct ReceivedMail {
    QString mailFrom;
    QStringList rcptTos;
    QString login;  // the AUTH LOGIN name used, empty without a login
    QString path;   // the exact bytes received (dot stuffing undone)

    QByteArray raw() const;
    void parse(mail::MailMessage& message) const;
};

// The aiosmtpd server of the ctest fixture `smtp` (tests/servers/smtp), as its folder under
// ZARVO_SERVERS_DIR describes it. Tests that share the server tell their messages apart by
// content (a unique subject), since others may send meanwhile.
class SmtpFixture {
public:
    SmtpFixture();

    bool isRunning() const { return port_ != 0; }
    QString folder() const { return folder_; }
    QString host() const { return host_; }
    quint16 port() const { return port_; }        // offers STARTTLS
    quint16 tlsPort() const { return tlsPort_; }  // TLS from the first byte
    QString caFile() const { return caFile_; }    // the test CA that signed the server's certificate
    QString domain() const { return domain_; }
    QByteArray user() const { return user_; }    // the portal user name, "demo"
    QByteArray login() const { return login_; }  // what goes to the server: user + "+" + domain
    QByteArray password() const { return password_; }

    QList<ReceivedMail> messages() const;
    // The first message for which match is true, waiting up to timeoutMs for it to arrive.
    std::optional<ReceivedMail> waitForMessage(const std::function<bool(const ReceivedMail&)>& match, int timeoutMs = 5000) const;
    void clear() const;

private:
    QString folder_;
    QString host_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    QString caFile_;
    QString domain_;
    QByteArray user_, login_, password_;
};

}  // namespace zarvo::test
