/*
 * Keeps contact names in a text file, one to a line, and squares such a list with the sections of
 * an ini file. Reading and writing turn errno values into a StoreError that names the path.
 * Reconciling works on its own copy of the names and writes nothing, so saving the result is up to
 * the caller.
 */
#include "store/ContactListFile.h"

#include "store/AtomicFile.h"
#include "store/IniFile.h"
#include "store/SettingsKeys.h"
#include "store/StoreError.h"

#include <algorithm>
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
        // CR, LF and CRLF each end one line, so "a\r\n\r\nb" gives "a", "" and "b". A last line
        // without a break is kept, and a break at the very end adds no empty line.
        const auto end = data->find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(data->substr(start));
            break;
        }
        lines.push_back(data->substr(start, end - start));
        start = end + 1;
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
    if (const int error = WriteFileAtomically(path, data, FileMode{0600, false}))
        throw StoreError("Cannot create file \"" + path.string() + "\". " + std::strerror(error));
}

std::vector<std::string> ReconciledContactList(const IniFile& ini, std::vector<std::string> names)
{
    const std::vector<std::string> sections = ini.Sections();
    auto hasSection = [&sections](const std::string& name) {
        return std::any_of(sections.begin(), sections.end(), [&name](const std::string& s) { return SameName(s, name); });
    };
    auto listed = [&names](const std::string& name) {
        return std::any_of(names.begin(), names.end(), [&name](const std::string& n) { return SameName(n, name); });
    };
    // A name goes only when its section exists with an empty Name; names without a section and
    // blank entries stay.
    std::erase_if(names, [&](const std::string& name) {
        return !name.empty() && hasSection(name) && ini.ReadString(name, keys::Name).empty();
    });
    for (const std::string& section : sections) {
        // listed() sees the names as they grow, so a section occurring twice is added once.
        // Additions go to the end, leaving the existing order alone.
        if (SameName(section, keys::MainSection) || section.empty() || listed(section))
            continue;
        if (!ini.ReadString(section, keys::Name).empty())
            names.push_back(section);
    }
    return names;
}

}  // namespace zarvo::store
