// What a startup id says, on every platform; the X11 messages are X11ActivationLinux.cpp's.

#include "desktop/X11Activation.h"

#include <QRegularExpression>

namespace zarvo::desktop {

std::optional<quint32> startupIdTime(const QString& startupId)
{
    static const QRegularExpression time(QStringLiteral("_TIME([0-9]{1,10})$"));
    const QRegularExpressionMatch m = time.match(startupId);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    // Ten digits can exceed 32 bits: 4294967295 still converts, 4294967296 clears ok and counts as
    // no time.
    const quint32 value = m.captured(1).toUInt(&ok);
    // Zero is X11's CurrentTime: no time of any action.
    if (!ok || value == 0)
        return std::nullopt;
    return value;
}

QByteArray startupRemoveMessage(const QString& startupId)
{
    // A value in double quotes, its quotes and backslashes escaped; the text ends with its NUL.
    QByteArray quoted = startupId.toUtf8();
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return "remove: ID=\"" + quoted + "\"" + QByteArray(1, '\0');
}

}  // namespace zarvo::desktop
