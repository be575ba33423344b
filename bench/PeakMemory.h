#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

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
