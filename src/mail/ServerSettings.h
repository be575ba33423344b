#pragma once

#include "mail/Tls.h"

#include <QByteArray>
#include <QString>

namespace zarvo::mail {

// Where a mail client connects, how it protects the connection and whom it signs in as: the
// same five settings for the POP3 and the SMTP client.
struct ServerSettings {
    QString host;
    quint16 port = 0;
    QByteArray username;
    QByteArray password;
    TlsSettings tls;
};

// What both mail clients are configured with, and how: the five settings one by one, or all at
// once. The clients read them as host_, port_, username_, password_ and tls_.
class ServerConfigured {
public:
    QString Host() const { return host_; }
    void setHost(const QString& h) { host_ = h; }
    quint16 Port() const { return port_; }
    void setPort(quint16 p) { port_ = p; }
    QByteArray Username() const { return username_; }
    void setUsername(const QByteArray& u) { username_ = u; }
    QByteArray Password() const { return password_; }
    void setPassword(const QByteArray& p) { password_ = p; }
    TlsSettings tls() const { return tls_; }
    void setTls(const TlsSettings& t) { tls_ = t; }

    // The server, its port and encryption; the login; or both.
    void setServer(const ServerSettings& s)
    {
        host_ = s.host;
        port_ = s.port;
        tls_ = s.tls;
    }
    void setLogin(const ServerSettings& s)
    {
        username_ = s.username;
        password_ = s.password;
    }
    void setSettings(const ServerSettings& s)
    {
        setServer(s);
        setLogin(s);
    }

protected:
    explicit ServerConfigured(quint16 defaultPort) : port_(defaultPort) {}
    ~ServerConfigured() = default;

    QString host_;
    quint16 port_;
    QByteArray username_;
    QByteArray password_;
    TlsSettings tls_;
};

}  // namespace zarvo::mail
