#pragma once

// The few POSIX file calls the mail and store code makes, with their Windows twins. On POSIX
// systems this is just the system's headers.

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <io.h>
#include <sys/types.h>
#include <cstddef>
#include <cstdint>

// Handles are not inherited by children on Windows when opened with O_NOINHERIT.
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT
#endif

using ssize_t = std::intptr_t;

namespace zarvo::platform {
// pread(2): reads at an offset without moving the descriptor's position (an overlapped read).
ssize_t pread(int fd, void* buffer, std::size_t size, std::int64_t offset);
// fsync(2): the file's data and size written through to the disk.
int fsync(int fd);
// mkostemp(3): a new file made from the template's trailing XXXXXX, read-write, binary, only
// this user's (the temporary folder is the user's own).
int mkostemp(char* pattern, int flags);
}  // namespace zarvo::platform

using zarvo::platform::fsync;
using zarvo::platform::mkostemp;
using zarvo::platform::pread;
#endif
