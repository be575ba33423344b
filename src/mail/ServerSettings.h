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

// The server, its port and encryption onto a client (Pop3Client, SmtpClient).
template <typename Client>
void applyServer(const ServerSettings& settings, Client& client)
{
    client.setHost(settings.host);
    client.setPort(settings.port);
    client.setTls(settings.tls);
}

// The login onto a client.
template <typename Client>
void applyLogin(const ServerSettings& settings, Client& client)
{
    client.setUsername(settings.username);
    client.setPassword(settings.password);
}

template <typename Client>
void apply(const ServerSettings& settings, Client& client)
{
    applyServer(settings, client);
    applyLogin(settings, client);
}

}  // namespace zarvo::mail
