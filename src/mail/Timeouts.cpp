#include "mail/Timeouts.h"

namespace zarvo::mail {

Timeouts& timeouts()
{
    static Timeouts t;
    return t;
}

}  // namespace zarvo::mail
