/*
 * Builds POSIX-style file calls on the Win32 and C runtime ones, with failure reported as -1 and
 * the reason in errno.
 */
#include "platform/PosixFiles.h"

#define WIN32_LEAN_AND_MEAN
#include <sys/stat.h>
#include <windows.h>
#include <cerrno>
#include <cstring>
#include <random>

namespace zarvo::platform {

ssize_t pread(int fd, void* buffer, std::size_t size, std::int64_t offset)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    // The offset travels as two 32-bit halves: 0x100000002 becomes Offset 2 and OffsetHigh 1.
    at.Offset = DWORD(std::uint64_t(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    DWORD read = 0;
    // ReadFile counts in a DWORD; a larger request is cut, so callers must expect a short read.
    const DWORD wanted = size > 0x7fffffff ? 0x7fffffff : DWORD(size);
    if (!::ReadFile(handle, buffer, wanted, &read, &at)) {
        // With an OVERLAPPED, reading past the end is an error; POSIX reports it as 0 bytes.
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errno = EIO;
        return -1;
    }
    return ssize_t(read);
}

int fsync(int fd) { return ::_commit(fd); }

int mkostemp(char* pattern, int flags)
{
    const std::size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i)
            pattern[i] = letters[device() % (sizeof letters - 1)];
        // _O_EXCL refuses an existing name, and only that refusal draws new letters; other errors
        // return at once.
        const int fd = ::_open(pattern, flags | _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace zarvo::platform
