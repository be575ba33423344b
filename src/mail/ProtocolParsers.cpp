#include "mail/ProtocolParsers.h"

#include <QList>

#include <algorithm>

namespace zarvo::mail {

namespace {

// Runs of whitespace, a trailing "\r" included, collapse to one space, so no word is empty except
// for blank input, which gives a list of one empty word.
QList<QByteArray> words(const QByteArray& text) { return text.simplified().split(' '); }

}  // namespace

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next word of the line from `at` on (as words() splits), moving `at` past it.
QByteArrayView nextWord(QByteArrayView line, qsizetype& at)
{
    while (at < line.size() && isSpace(line[at]))
        ++at;
    const qsizetype from = at;
    while (at < line.size() && !isSpace(line[at]))
        ++at;
    return line.sliced(from, at - from);
}

}  // namespace

// Read in place, word by word: a listing of 50,000 ids goes through here line by line.
std::optional<UidlLine> parseUidlLine(const QByteArray& line)
{
    qsizetype at = 0;
    const QByteArrayView first = nextWord(line, at);
    bool ok = false;
    const int n = QByteArray::fromRawData(first.data(), first.size()).toInt(&ok);
    const QByteArrayView uid = nextWord(line, at);
    if (!ok || n < 1 || uid.isEmpty())
        return std::nullopt;
    return UidlLine{n, uid.toByteArray()};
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

std::optional<ListLine> parseListLine(const QByteArray& line)
{
    bool ok = false;
    const int n = words(line).value(0).toInt(&ok);
    if (!ok || n < 1)
        return std::nullopt;
    // A listing line has the same "n size" shape as the reply to "LIST n": "3 1200" gives {3,
    // 1200}, "3 abc" gives {3, -1}.
    return ListLine{n, parseListReply(line).value_or(-1)};
}

std::optional<SmtpReplyLine> parseSmtpReplyLine(const QByteArray& line)
{
    // The length test guards begin() + 3 on short lines.
    const bool digits =
        line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return std::nullopt;
    SmtpReplyLine parsed;
    parsed.code = line.left(3).toInt();
    parsed.last = line.size() == 3 || line[3] == ' ';
    // For a bare "250" this starts past the end and gives an empty text; "250-SIZE" gives "SIZE".
    parsed.text = line.mid(4);
    return parsed;
}

QList<QByteArray> parsePop3Capabilities(const QByteArray& block)
{
    QList<QByteArray> names;
    for (const QByteArray& line : block.split('\n')) {
        // Splitting at "\n" leaves the "\r" on each line; trimmed() removes it.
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

QList<QByteArray> smtpAuthMechanisms(const QList<QByteArray>& capabilities)
{
    QList<QByteArray> offered;
    for (const QByteArray& raw : capabilities) {
        const QByteArray line = raw.trimmed().toUpper();
        if (!line.startsWith("AUTH ") && !line.startsWith("AUTH="))
            continue;
        // Both accepted prefixes are five bytes long.
        QByteArray mechanisms = line.mid(5);
        mechanisms.replace('=', ' ');
        for (const QByteArray& m : words(mechanisms)) {
            // A bare "AUTH=" yields one empty word, and a server may list a mechanism in both
            // forms.
            if (!m.isEmpty() && !offered.contains(m))
                offered.append(m);
        }
    }
    return offered;
}

bool smtpOffersAuth(const QList<QByteArray>& capabilities, const QByteArray& mechanism)
{
    return smtpAuthMechanisms(capabilities).contains(mechanism.toUpper());
}

std::optional<Pop3LoginDelay> parsePop3LoginDelay(const QByteArray& block)
{
    for (const QByteArray& line : block.split('\n')) {
        const QList<QByteArray> w = words(line);
        if (w.value(0).toUpper() != "LOGIN-DELAY")
            continue;
        bool ok = false;
        const int seconds = w.value(1).toInt(&ok);
        // The first LOGIN-DELAY line decides: a bad number there ends the search.
        if (!ok || seconds < 0)
            return std::nullopt;
        return Pop3LoginDelay{seconds, w.value(2).toUpper() == "USER"};
    }
    return std::nullopt;
}

bool isLoginDelayRefusal(const QByteArray& text) { return text.trimmed().toUpper().startsWith("[LOGIN-DELAY]"); }

std::optional<QByteArray> BlockLines::next()
{
    if (pos_ >= block_.size())
        return std::nullopt;
    qsizetype end = block_.indexOf('\n', pos_);
    if (end < 0)
        end = block_.size();
    const QByteArray line = QByteArray::fromRawData(block_.constData() + pos_, end - pos_);
    pos_ = end + 1;
    return line;
}

}  // namespace zarvo::mail
