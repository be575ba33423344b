/*
 * Turns the contact list file into a vector of names and back, leaving the disk work to AtomicFile
 * and wording its errno values as StoreError. Reading accepts mixed line breaks and writing
 * produces one kind, so a list read and written again comes out uniform.
 */
#include "store/ContactListFile.h"

#include "store/AtomicFile.h"
#include "store/StoreError.h"

#include <cerrno>
#include <cstring>

namespace zarvo::store {

std::vector<std::string> ReadContactList(const std::filesystem::path& path)
{
    int error = 0;
    const auto data = ReadWholeFile(path, error);
    if (!data)
        throw StoreError("Cannot open file \"" + path.string() + "\". " + std::strerror(error));

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < data->size()) {
        const auto end = data->find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(data->substr(start));
            break;
        }
        lines.push_back(data->substr(start, end - start));
        start = end + 1;
        // Takes CR LF as one break: in "A\r\nB" the break is at 1 and the next name starts at 3.
        // "A\n\nB" does give an empty name in between.
        if ((*data)[end] == '\r' && start < data->size() && (*data)[start] == '\n')
            ++start;
    }
    return lines;
}

void WriteContactList(const std::filesystem::path& path, const std::vector<std::string>& names)
{
    std::string data;
    for (const auto& name : names) {
        // A line break inside a name would read back as two contacts.
        if (name.find_first_of("\r\n") != std::string::npos)
            throw StoreError("Cannot create file \"" + path.string() + "\". " + std::strerror(EINVAL));
        data.append(name).append("\r\n");
    }
    // Reached only after every name has passed, so a refused name leaves the old file as it was.
    if (const int error = WriteFileAtomically(path, data, FileMode{0600, false}))
        throw StoreError("Cannot create file \"" + path.string() + "\". " + std::strerror(error));
}

}  // namespace zarvo::store
