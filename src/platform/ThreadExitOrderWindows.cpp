#include "platform/ThreadExitOrder.h"

#include <cxxabi.h>

namespace zarvo::platform {

namespace {

void nothingToDestroy(void*) {}
char registered;

}  // namespace

void orderThreadExitCleanups()
{
    // A registration of the calling thread's makes libstdc++'s key; it needs no thread_local
    // itself, so the emulated TLS's key comes after it. The entry is run, doing nothing, at exit.
    __cxxabiv1::__cxa_thread_atexit(&nothingToDestroy, &registered, nullptr);
}

}  // namespace zarvo::platform
