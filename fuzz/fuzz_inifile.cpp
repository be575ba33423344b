// The settings file: reads of arbitrary file bytes, then a write and a delete, checking that
// a value written as bytes reads back exactly and that no other key changes.

#include "FuzzBasics.h"
#include "store/IniFile.h"
#include "store/StoreError.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using zarvo::store::IniFile;
using zarvo::store::StoreError;

namespace {

std::filesystem::path folder() { return zarvo::fuzz::privateFolder("zarvo-fuzz-ini"); }

// Section and key names that occur in the file, the way a person would read them.
std::vector<std::pair<std::string, std::string>> namesIn(const std::string& data)
{
    std::vector<std::pair<std::string, std::string>> names;
    std::string section;
    std::size_t start = 0;
    while (start <= data.size() && names.size() < 32) {
        std::size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        std::string line = data.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with('[') && line.find(']') != std::string::npos)
            section = line.substr(1, line.find(']') - 1);
        else if (const auto eq = line.find('='); eq != std::string::npos)
            names.emplace_back(section, line.substr(0, eq));
        if (end == data.size())
            break;
    }
    names.emplace_back("Zarvo", "Parol");
    names.emplace_back("Zarvo", "Username");
    return names;
}

// Conservative stand-in for the file's own name matching: names that might match by letter
// case (ASCII, the Latin letters of UTF-8, dotted capital I against i) count as the same here.
std::string roughFold(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || c == 'i' || c == 'I')
            continue;
        out.push_back(c >= 'A' && c <= 'Z' ? char(c + 0x20) : c);
    }
    return out;
}

bool sameLetters(const std::string& a, const std::string& b) { return roughFold(a) == roughFold(b); }

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.erase(0, 1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    FuzzedDataProvider input(bytes, size);
    const std::string section = input.ConsumeRandomLengthString(40);
    const std::string key = input.ConsumeRandomLengthString(40);
    const std::string value = input.ConsumeRandomLengthString(3000);
    const std::string content = input.ConsumeRemainingBytesAsString();

    const auto path = folder() / "Zarvo.ini";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), std::streamsize(content.size()));
    }
    IniFile ini(path);

    const auto names = namesIn(content);
    std::vector<std::string> before;
    for (const auto& [s, k] : names) {
        const std::string v = ini.ReadString(s, k);
        if (v.size() > 2047)
            std::abort();
        before.push_back(v);
        (void)ini.ReadBytes(s, k);
    }

    bool written = true;
    try {
        ini.WriteBytes(section, key, value);
    } catch (const StoreError&) {
        written = false;
    }
    if (written) {
        if (ini.ReadBytes(section, key) != value) {
            std::fprintf(stderr, "value does not read back\n");
            std::abort();
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto& [s, k] = names[i];
            if (sameLetters(trimmed(s), trimmed(section)) && sameLetters(trimmed(k), trimmed(key)))
                continue;
            if (ini.ReadString(s, k) != before[i]) {
                std::fprintf(stderr, "writing one key changed another\n");
                std::abort();
            }
        }
    }
    // A contact's section in one change: both keys read back, or the file is as it was.
    const std::string shortValue = value.substr(0, 100);
    const zarvo::store::IniFile::Entry entries[] = {{key, shortValue}, {"Email", "x@zarvo.example"}};
    try {
        ini.WriteStrings(section, entries);
        if (ini.ReadString(section, "Email") != "x@zarvo.example") {
            std::fprintf(stderr, "a key of several does not read back\n");
            std::abort();
        }
    } catch (const StoreError&) {
    }
    ini.DeleteKey(section, key);
    std::filesystem::remove(path);
    return 0;
}
