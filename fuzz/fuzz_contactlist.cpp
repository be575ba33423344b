// The contact-list file: any bytes read as lines; written back, they read back the same.

#include "store/ContactListFile.h"
#include "store/StoreError.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::filesystem::path folder()
{
    static std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/zarvo-fuzz-list-XXXXXX");
        if (!mkdtemp(pattern.data()))
            std::abort();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const auto path = folder() / "userlist.zv";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    }
    const auto lines = zarvo::store::ReadContactList(path);
    for (const auto& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos)
            std::abort();
    }
    zarvo::store::WriteContactList(path, lines);
    if (zarvo::store::ReadContactList(path) != lines)
        std::abort();
    std::filesystem::remove(path);
    return 0;
}
