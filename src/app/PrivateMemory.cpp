#include "app/PrivateMemory.h"

#ifdef __linux__
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace zarvo::app {

bool keepMemoryPrivate()
{
#ifdef __linux__
    // Both: a core handler that is a pipe may ignore the size limit, and a system may be set to
    // write cores of processes that are not dumpable (for root only).
    const rlimit none{0, 0};
    const bool noCores = ::setrlimit(RLIMIT_CORE, &none) == 0;
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && noCores;
#else
    return false;
#endif
}

}  // namespace zarvo::app
