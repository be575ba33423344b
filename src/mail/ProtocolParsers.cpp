#include "mail/ProtocolParsers.h"

#include <algorithm>

namespace zarvo::mail {

std::optional<SmtpReplyLine> parseSmtpReplyLine(const QByteArray& line)
{
    const bool digits =
        line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return std::nullopt;
    SmtpReplyLine parsed;
    parsed.code = line.left(3).toInt();
    parsed.last = line.size() == 3 || line[3] == ' ';
    parsed.text = line.mid(4);
    return parsed;
}

QList<QByteArray> parsePop3Capabilities(const QByteArray& block)
{
    QList<QByteArray> names;
    for (const QByteArray& line : block.split('\n')) {
        const QByteArray name = line.trimmed().split(' ').value(0).toUpper();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

bool smtpOffers(const QList<QByteArray>& capabilities, const QByteArray& keyword)
{
    return std::any_of(capabilities.begin(), capabilities.end(), [&](const QByteArray& line) {
        return line.trimmed().split(' ').first().compare(keyword, Qt::CaseInsensitive) == 0;
    });
}

bool smtpOffersAuth(const QList<QByteArray>& capabilities, const QByteArray& mechanism)
{
    const QByteArray wanted = mechanism.toUpper();
    for (const QByteArray& raw : capabilities) {
        const QByteArray line = raw.trimmed().toUpper();
        if (!line.startsWith("AUTH ") && !line.startsWith("AUTH="))
            continue;
        QByteArray mechanisms = line.mid(5);
        mechanisms.replace('=', ' ');
        if (mechanisms.split(' ').contains(wanted))
            return true;
    }
    return false;
}

}  // namespace zarvo::mail
