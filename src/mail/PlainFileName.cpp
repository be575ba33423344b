/*
 * Turns the file name suggested for an attachment into a single path component, in two stages with
 * no shared state. The first stage cuts folders, drops invisible characters and limits the UTF-8
 * length. The second starts from that result and strips or prefixes what a shell or Windows would
 * interpret. Both fall back to "attachment" when nothing usable remains.
 */
#include "mail/PlainFileName.h"

#include <QStringList>

#include <utility>

namespace zarvo::mail {

namespace {

// Zero-width and direction controls: they let "fatura\u202Efdp.exe" pass for "…exe.pdf".
bool isHiddenFormatting(char16_t c)
{
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

QString plainFileName(const QString& suggested)
{
    QString name = suggested;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "docs/" leaves an
    // empty one.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    QString clean;
    for (QChar ch : std::as_const(name)) {
        if (ch.category() != QChar::Other_Control && !isHiddenFormatting(ch.unicode()))
            clean += ch;
    }
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QStringLiteral("attachment");
    if (clean.toUtf8().size() <= MaxFileNameBytes)
        return clean;
    // Too long: keep a short extension and as much of the name as fits before it.
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    // The 16 counts the dot, in UTF-16 units; a dot at index 0 starts no extension.
    const QString suffix = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
    const QString base = clean.left(clean.size() - suffix.size());
    // For 300 letters "a" plus ".pdf" this is 200 - 4 = 196, so the result is exactly 200 bytes.
    qsizetype budget = MaxFileNameBytes - suffix.toUtf8().size();
    QString kept;
    for (qsizetype i = 0; i < base.size(); ++i) {
        // A surrogate pair is measured and copied as one unit, so the cut cannot split a
        // character.
        const qsizetype len = base[i].isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
        const qsizetype bytes = base.mid(i, len).toUtf8().size();
        if (bytes > budget)
            break;
        budget -= bytes;
        kept += base.mid(i, len);
        i += len - 1;
    }
    return kept + suffix;
}

QString safeSaveName(const QString& name)
{
    QString safe = plainFileName(name);
    qsizetype start = 0;
    while (start < safe.size() && (safe[start] == u'.' || safe[start] == u'-' || safe[start] == u'~' || safe[start].isSpace()))
        ++start;
    qsizetype end = safe.size();
    while (end > start && (safe[end - 1] == u'.' || safe[end - 1].isSpace()))
        --end;
    safe = safe.mid(start, end - start);
    if (safe.isEmpty())
        return QStringLiteral("attachment");
    // Windows takes these as devices whatever the extension and letter case ("aux.txt", "Com1").
    static const QStringList reserved = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                         QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    // Cut at the first dot, so "aux.tar.gz" gives "AUX".
    const QString stem = safe.section(u'.', 0, 0).trimmed().toUpper();
    // The length test comes first and keeps stem[3] in range; "COM10" does not match.
    const bool numbered = stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
                          && (stem[3].isDigit() || stem[3] == u'¹' || stem[3] == u'²' || stem[3] == u'³');
    if (reserved.contains(stem) || numbered)
        safe.prepend(u'_');
    return safe;
}

}  // namespace zarvo::mail
