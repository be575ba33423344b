#include "mail/Tls.h"

namespace zarvo::mail {

std::optional<TlsMode> tlsModeFromName(QStringView name)
{
    if (name == u"starttls")
        return TlsMode::StartTls;
    if (name == u"required")
        return TlsMode::Required;
    if (name == u"implicit")
        return TlsMode::Implicit;
    return std::nullopt;
}

}  // namespace zarvo::mail
