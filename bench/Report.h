#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdio>

// The process's peak resident memory (VmHWM) in KiB, or -1 where /proc cannot tell.
inline long peakRssKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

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
