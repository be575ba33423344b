/*
 * Holds one shared set of wait limits, returned by reference so callers can change them.
 */
#include "mail/Timeouts.h"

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

}  // namespace zarvo::mail
