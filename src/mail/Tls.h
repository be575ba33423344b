#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace zarvo::mail {

// How a client protects its connection.
enum class TlsMode {
    StartTls,  // upgrade when the server offers it (STLS, STARTTLS); plain when it offers nothing
    Required,  // upgrade, or refuse the server before any credential is sent
    Implicit,  // TLS from the first byte (ports 995, 465)
};

struct TlsSettings {
    TlsMode mode = TlsMode::StartTls;
    // PEM certificates trusted besides the system's (a portal's own CA); empty for none.
    QString caFile;
};

// Servers that offered to encrypt (STLS, STARTTLS) earlier in this run, by protocol ("POP3",
// "SMTP"), host and port. In StartTls mode such a server is refused when its offer is gone: it is
// more likely taken out on the way than withdrawn, and the password would go in clear.
void rememberTlsOffer(QStringView protocol, const QString& host, quint16 port);
bool offeredTlsBefore(QStringView protocol, const QString& host, quint16 port);
void forgetTlsOffers();  // as at the start of a run (tests)

// "starttls", "required", "implicit"; nothing for any other name.
std::optional<TlsMode> tlsModeFromName(QStringView name);

}  // namespace zarvo::mail
