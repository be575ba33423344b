#pragma once

// The order in which a thread's C++ thread_local objects are cleaned up when the thread ends.
// It matters under MinGW-w64 only; elsewhere the call does nothing.
//
// MinGW's pthreads run the destructors of thread keys oldest key first. GCC's emulated TLS
// frees a thread's thread_local storage in the destructor of its key, and libstdc++ runs the
// thread_local objects' destructors in the destructor of another key. Whichever is made first
// in the process runs first; left alone, the storage is made first (the first QObject touches a
// thread_local of Qt's), so a worker thread that used QRegularExpression destroys Qt's PCRE2
// stack from freed memory as it ends. The fault inside the loader's thread-end callback is
// swallowed and leaves the pthreads key lock taken, and at exit libstdc++'s unload then waits
// for that lock forever.

namespace zarvo::platform {

// Makes libstdc++'s key before any thread_local is touched, so a thread's objects are
// destroyed while their storage is still there. First thing in main, before any QObject.
#ifdef _WIN32
void orderThreadExitCleanups();
#else
// glibc destroys a thread's thread_local objects before it frees their storage.
inline void orderThreadExitCleanups() {}
#endif

}  // namespace zarvo::platform
