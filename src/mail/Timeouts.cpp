/*
 * Holds process-wide time limits, changeable through the returned references, and caps a message's
 * size.
 */
#include "mail/Timeouts.h"

#include <algorithm>

namespace zarvo::mail {

Timeouts& timeouts()
{
    static Timeouts t;
    return t;
}

std::chrono::milliseconds& goodbyeTimeout()
{
    static std::chrono::milliseconds limit{3000};
    return limit;
}

qint64 messageBound(qint64 announcedSize)
{
    if (announcedSize < 0)
        return MaxMessageBytes;
    // 1000 announced bytes give 2 * 1000 + 4096 = 6096.
    return std::min(MaxMessageBytes, 2 * announcedSize + MessageMarginBytes);
}

}  // namespace zarvo::mail
