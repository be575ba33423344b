#include "windows/RowTexts.h"

#include <QLocale>

namespace zarvo::windows {

namespace {

QString dateSeparatorOverride;
QString timeSeparatorOverride;

// The first separator of a locale's date or time pattern ("dd.MM.yyyy" gives "."). Blanks
// don't count: the C locale's "d MMM yyyy" has none, and then the classic "/" is used.
QString separatorIn(const QString& pattern, const QString& fallback)
{
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetterOrNumber() && !c.isSpace())
            return QString(c);
    }
    return fallback;
}

QString dateSeparator()
{
    if (!dateSeparatorOverride.isEmpty())
        return dateSeparatorOverride;
    return separatorIn(QLocale::system().dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString timeSeparator()
{
    if (!timeSeparatorOverride.isEmpty())
        return timeSeparatorOverride;
    return separatorIn(QLocale::system().timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}

}  // namespace

QString rowDateText(const QDateTime& local)
{
    if (!local.isValid())
        return QString();
    const QDateTime t = local.toLocalTime();
    const QString d = dateSeparator();
    const QString s = timeSeparator();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QDate date = t.date();
    const QTime time = t.time();
    return two(date.day()) + d + two(date.month()) + d + QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
           + QLatin1Char(' ') + two(time.hour()) + s + two(time.minute()) + s + two(time.second());
}

void setDateSeparatorsForTesting(const QString& date, const QString& time)
{
    dateSeparatorOverride = date;
    timeSeparatorOverride = time;
}

QString rowSizeText(qint64 size) { return QString::number(size) + QStringLiteral(" Byte"); }

}  // namespace zarvo::windows
