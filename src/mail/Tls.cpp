/*
 * Remembers for the life of the process which servers offered encryption, and turns setting names
 * into TLS modes. Recording, looking up and clearing offers share one set, and each holds its
 * mutex until it returns.
 */
#include "mail/Tls.h"

#include <QMutex>
#include <QSet>

namespace zarvo::mail {

namespace {

struct Offers {
    QMutex mutex;
    QSet<QString> servers;
};

Offers& offers()
{
    static Offers o;
    return o;
}

QString serverKey(QStringView protocol, const QString& host, quint16 port)
{
    // Host case is ignored, but the port counts: "SMTP", "Mail", 25 gives "SMTP mail:25", distinct
    // from port 587.
    return protocol.toString() + u' ' + host.toLower() + u':' + QString::number(port);
}

}  // namespace

void rememberTlsOffer(QStringView protocol, const QString& host, quint16 port)
{
    const QMutexLocker lock(&offers().mutex);
    offers().servers.insert(serverKey(protocol, host, port));
}

bool offeredTlsBefore(QStringView protocol, const QString& host, quint16 port)
{
    const QMutexLocker lock(&offers().mutex);
    return offers().servers.contains(serverKey(protocol, host, port));
}

void forgetTlsOffers()
{
    const QMutexLocker lock(&offers().mutex);
    offers().servers.clear();
}

std::optional<TlsMode> tlsModeFromName(QStringView name)
{
    // The match is exact and case-sensitive, so "StartTLS" yields nullopt.
    if (name == u"starttls")
        return TlsMode::StartTls;
    if (name == u"required")
        return TlsMode::Required;
    if (name == u"implicit")
        return TlsMode::Implicit;
    return std::nullopt;
}

}  // namespace zarvo::mail
