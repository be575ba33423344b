#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::store {

// The classic initialisation file ("Zarvo.ini"). Every call opens the file, acts and
// closes it again; nothing is cached, so every read sees what the last write left.
// Values are bytes (UTF-8 text in practice).
class IniFile {
public:
    explicit IniFile(std::filesystem::path path);

    // Section and key matched without regard to letter case; blanks at either end and one
    // pair of enclosing quotes removed; at most 2047 bytes. Missing file, section or key: def.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {}) const;

    // Replaces the value in its line, or appends the key at the end of its section, or a new
    // section at the end of the file; creates the file (owner read/write only). Atomic.
    // Throws StoreError("Unable to write to <path>") when the system refuses; the old file stays.
    // A value holding a line break or NUL is refused the same way (it would split the line).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Several keys of one section in one atomic change: the file ends as the writes one after
    // the other would leave it, or, when anything is refused, as it was. An entry marked `bytes`
    // is written as WriteBytes writes it.
    struct Entry {
        std::string_view key;
        std::string_view value;
        bool bytes = false;
    };
    void WriteStrings(std::string_view section, std::span<const Entry> entries);

    // Removes the key's line. A refused deletion passes unnoticed.
    void DeleteKey(std::string_view section, std::string_view key);

    // For values that may hold any byte (the scrambled password): written plainly when the plain
    // form reads back exactly, otherwise escaped as "{zvhex}" followed by the bytes in hex.
    // ReadBytes of a plainly written value gives exactly what ReadString gives.
    std::string ReadBytes(std::string_view section, std::string_view key) const;
    void WriteBytes(std::string_view section, std::string_view key, std::string_view value);

    // The names of the file's sections in file order, blanks at either end removed; none when
    // the file is missing or unreadable.
    std::vector<std::string> Sections() const;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Section and key names are matched so: without regard to letter case, Azerbaijani letters
// included.
bool SameName(std::string_view a, std::string_view b);

}  // namespace zarvo::store
