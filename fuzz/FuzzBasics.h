#pragma once

// What every fuzz target needs, Qt or not: a check that stops the run with its reason, and a
// private folder (on tmpfs when there is one) removed at the end.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zarvo::fuzz {

inline void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// The folder is made on the first call; name tells runs apart in /dev/shm.
inline const std::filesystem::path& privateFolder(const std::string& name)
{
    static const std::filesystem::path dir = [&name] {
        std::string pattern = (std::filesystem::exists("/dev/shm") ? "/dev/shm/" : "/tmp/") + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::filesystem::path(pattern);
    }();
    static const bool cleanup = std::atexit([] {
                                    std::error_code ec;
                                    std::filesystem::remove_all(dir, ec);
                                })
                                == 0;
    (void)cleanup;
    return dir;
}

}  // namespace zarvo::fuzz
