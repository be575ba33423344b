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

// "starttls", "required", "implicit"; nothing for any other name.
std::optional<TlsMode> tlsModeFromName(QStringView name);

}  // namespace zarvo::mail
