#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>

// A "Vm..." figure of the process in KiB, such as "VmHWM" (peak resident memory) or "VmRSS",
// or -1 where /proc cannot tell.
inline long procStatusKib(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = key + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline long peakRssKib() { return procStatusKib("VmHWM"); }

// Prints a tool's result twice: as one "key=value ..." line for people and bench/compare.py,
// then as one JSON object line, which the shared harness's measure.sh keeps beside its own
// timing. Numbers stay numbers in the JSON.
inline void printReport(const QString& keyValues)
{
    QJsonObject json;
    for (const QString& pair : keyValues.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = pair.left(eq), value = pair.mid(eq + 1);
        bool number = false;
        const double n = value.toDouble(&number);
        json.insert(key, number ? QJsonValue(n) : QJsonValue(value));
    }
    std::printf("%s\n%s\n", keyValues.toUtf8().constData(), QJsonDocument(json).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}
