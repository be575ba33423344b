#include "mail/ProtocolParsers.h"

#include <QList>

namespace zarvo::mail {

namespace {

QList<QByteArray> words(const QByteArray& text)
{
    return text.simplified().split(' ');
}

}  // namespace

std::optional<UidlLine> parseUidlLine(const QByteArray& line)
{
    const QList<QByteArray> w = words(line);
    bool ok = false;
    const int n = w.value(0).toInt(&ok);
    if (!ok || n < 1 || w.size() < 2 || w.at(1).isEmpty())
        return std::nullopt;
    return UidlLine{n, w.at(1)};
}

std::optional<int> parseStatReply(const QByteArray& text)
{
    bool ok = false;
    const int count = words(text).value(0).toInt(&ok);
    if (!ok || count < 0)
        return std::nullopt;
    return count;
}

std::optional<qint64> parseListReply(const QByteArray& text)
{
    bool ok = false;
    const qint64 size = words(text).value(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return size;
}

}  // namespace zarvo::mail
