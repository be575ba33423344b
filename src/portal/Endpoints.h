#pragma once

#include <QString>

namespace zarvo::portal {

// The portal's addresses. Fixed in the build; tests point a running program at their own
// servers through setEndpointsForTesting.
struct Endpoints {
    QString mailDomain;  // an account's address is user + "@" + mailDomain
    QString mailHost;    // both POP3 and SMTP
    quint16 pop3Port = 110;
    quint16 smtpPort = 2525;
    QString pop3Tls = QStringLiteral("required");  // "starttls", "required" or "implicit"
    QString smtpTls = QStringLiteral("required");
    QString caFile;  // a PEM file of CA certificates trusted besides the system's; may be empty
    QString newsAddress;
    QString homeUrl;
    QString siteAddress;
    QString sponsorAddress;
    QString registerUrl;
    QString searchPrefix;
};

const Endpoints& endpoints();
const Endpoints& builtInEndpoints();
void setEndpointsForTesting(const Endpoints& e);

}  // namespace zarvo::portal
