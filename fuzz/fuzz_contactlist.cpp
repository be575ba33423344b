// The contact-list file: any bytes read as lines; written back, they read back the same.

#include "FuzzBasics.h"
#include "store/ContactListFile.h"
#include "store/StoreError.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Stores the raw input in a file, reads it as lines, writes those lines and reads again: the two
// line lists must match, though the file's bytes may change.
std::filesystem::path folder() { return zarvo::fuzz::privateFolder("zarvo-fuzz-list"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const auto path = folder() / "userlist.zv";
    {
        // The block closes the stream, which flushes the bytes before the read opens the file.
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
