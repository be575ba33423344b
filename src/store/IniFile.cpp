#include "store/IniFile.h"

#include "store/AtomicFile.h"
#include "store/StoreError.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

namespace zarvo::store {

namespace {

constexpr std::size_t MaxValueLength = 2047;
// A value that would not read back as written is stored as this marker and its bytes in hex.
constexpr std::string_view BytesMarker = "{zvhex}";
constexpr std::string_view NewLine = "\r\n";
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Case folding for names: ASCII plus the Latin letters of UTF-8 text (Azerbaijani names among
// them), so "Şəhla" and "şƏHLA" name the same contact. Other bytes compare as they are.
char32_t foldedLetter(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    // 0xD7 is the multiplication sign, not a letter; folding it would make it equal to the
    // division sign, 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c == 0x130)
        return U'i';
    // Capitals are even here and their small letters follow them, so setting the lowest bit folds
    // both alike: Ş 0x15E becomes 0x15F.
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c | 1;
    // Here the capitals are the odd ones: Ž 0x17D becomes 0x17E, and an even value is already
    // small.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1) ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if (c == 0x18F)
        return 0x259;
    return c;
}

// Folds the character at i and moves i past it; i must be inside s. For Ş, bytes C5 9E, the code
// is (0x05 << 6) | 0x1E = 0x15E, folded to 0x15F, and i moves by two.
char32_t nextFolded(std::string_view s, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
        ++i;
        return foldedLetter(lead);
    }
    // C0 and C1 are left out because they could only encode ASCII in an overlong form, which would
    // then match the plain letter.
    if (lead >= 0xC2 && lead <= 0xDF && i + 1 < s.size()) {
        const auto next = static_cast<unsigned char>(s[i + 1]);
        if ((next & 0xC0) == 0x80) {
            i += 2;
            return foldedLetter(static_cast<char32_t>(((lead & 0x1F) << 6) | (next & 0x3F)));
        }
    }
    // Longer sequences and stray bytes: compared byte for byte, kept apart from code points.
    ++i;
    return 0x110000 + lead;
}

// The two positions advance separately because equal letters can differ in length: İ takes two
// bytes and i one. Both names must end together, so "Ali" does not match "Alim".
bool sameName(std::string_view a, std::string_view b)
{
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (nextFolded(a, i) != nextFolded(b, j))
            return false;
    }
    return i == a.size() && j == b.size();
}

struct Line {
    std::string text;
    std::string end;  // "\r\n", "\n", "\r" (only at the very end) or "" (last line, no break)
};

// Splits at LF and moves a CR just before it into the break, so "a\r\nb" gives "a" with CR LF and
// "b" with none. A CR elsewhere stays in the text. A final break adds no empty line, and joinLines
// restores the same bytes.
std::vector<Line> splitLines(std::string_view data)
{
    std::vector<Line> lines;
    while (!data.empty()) {
        const auto lf = data.find('\n');
        std::string_view text = data.substr(0, lf);
        std::string end;
        if (lf == std::string_view::npos) {
            data = {};
        } else {
            data.remove_prefix(lf + 1);
            end = "\n";
        }
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            end.insert(0, "\r");
        }
        lines.push_back({std::string(text), std::move(end)});
    }
    return lines;
}

std::string joinLines(const std::vector<Line>& lines)
{
    std::string out;
    for (const auto& line : lines)
        out.append(line.text).append(line.end);
    return out;
}

// The name is a view into the parsed line, so it holds only while that text is unchanged.
struct Parsed {
    enum Kind { Other, Section, Entry } kind = Other;
    std::string_view name;       // section name or key, blanks dropped
    std::size_t valueStart = 0;  // Entry: offset of the value in the line
};

// Offsets count from the start of the whole line, including a byte order mark and indentation. In
// "  Age = 30" the rest starts at 2 and its "=" is at 4, so valueStart is 7 and the name is "Age".
Parsed parseLine(std::string_view text, bool first)
{
    std::size_t start = 0;
    if (first && text.starts_with(Utf8Bom))
        start = Utf8Bom.size();
    while (start < text.size() && isBlank(text[start]))
        ++start;
    const std::string_view rest = text.substr(start);
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        // A "[" with no "]" after it is no header and may still count as an entry if the line has
        // "=".
        if (close != std::string_view::npos)
            return {Parsed::Section, trimmed(rest.substr(1, close - 1)), 0};
    }
    const auto equals = rest.find('=');
    if (equals == std::string_view::npos)
        return {};
    return {Parsed::Entry, trimmed(rest.substr(0, equals)), start + equals + 1};
}

bool isBlankLine(std::string_view text) { return trimmed(text).empty(); }

// lastFilled means something only when section is set; it starts at the header line, so an empty
// section takes its first key right below it.
struct Location {
    std::optional<std::size_t> section;  // header line of the first matching section
    std::size_t lastFilled = 0;          // last non-blank line of that section
    std::optional<std::size_t> key;      // the key's line in it
};

// Like the classic routines, only the first section of a name is searched.
Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Location where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed line = parseLine(lines[i].text, i == 0);
        if (line.kind == Parsed::Section) {
            // The next header, whatever its name, ends the section.
            if (where.section)
                break;
            if (sameName(line.name, section)) {
                where.section = i;
                where.lastFilled = i;
            }
            continue;
        }
        if (!where.section)
            continue;
        // Blank lines do not count, so a new key goes above the gap that separates this section
        // from the next.
        if (!isBlankLine(lines[i].text))
            where.lastFilled = i;
        // With duplicate keys the first one counts, for reading, writing and deleting alike.
        if (!where.key && line.kind == Parsed::Entry && sameName(line.name, key))
            where.key = i;
    }
    return where;
}

// The value as the classic reader gives it, before the length cap.
std::optional<std::string> findValue(const std::filesystem::path& path, std::string_view section, std::string_view key)
{
    // Any read error, not only a missing file, comes out as no value.
    int error = 0;
    const auto data = ReadWholeFile(path, error);
    if (!data)
        return std::nullopt;
    const auto lines = splitLines(*data);
    const Location where = locate(lines, trimmed(section), trimmed(key));
    if (!where.key)
        return std::nullopt;
    const std::string& text = lines[*where.key].text;
    std::string_view value = trimmed(std::string_view(text).substr(parseLine(text, *where.key == 0).valueStart));
    // Runs after trimming, so blanks inside the quotes survive. The length test keeps a single
    // quote character from being taken for a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The length is given because the set contains NUL, which would otherwise end it early.
bool holdsLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Mirrors what reading does to a value: cutting, splitting, decoding the marker, trimming and
// dropping quotes. A new step in findValue or ReadBytes needs its counterpart here, or WriteBytes
// would store values that come back changed.
bool readsBackPlainly(std::string_view value)
{
    if (value.size() > MaxValueLength || holdsLineBreak(value) || value.starts_with(BytesMarker))
        return false;
    if (!value.empty() && (isBlank(value.front()) || isBlank(value.back())))
        return false;
    return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front());
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Without the cast a byte above 0x7F could be negative and index outside digits; 0xE7
        // gives "e7".
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

// An odd length or a character that is no hex digit gives nullopt, while empty input gives an
// empty string.
std::optional<std::string> fromHex(std::string_view hex)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

std::string fullPath(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path.string() : absolute.string();
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    auto value = findValue(path_, section, key);
    if (!value)
        return std::string(def);
    if (value->size() > MaxValueLength)
        value->resize(MaxValueLength);
    return std::move(*value);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // The span points at this local entry, which outlives the call.
    const Entry entry{key, value};
    WriteStrings(section, std::span(&entry, 1));
}

void IniFile::WriteStrings(std::string_view section, std::span<const Entry> entries)
{
    const std::string refused = "Unable to write to " + fullPath(path_);
    section = trimmed(section);
    // Anything that would end the line or the name early could plant other keys or sections.
    if (holdsLineBreak(section) || section.find(']') != std::string_view::npos)
        throw StoreError(refused);
    // Values of any bytes in their written form.
    std::vector<std::string> written;
    written.reserve(entries.size());
    for (const Entry& entry : entries) {
        const bool plain = !entry.bytes || readsBackPlainly(entry.value);
        written.push_back(plain ? std::string(entry.value) : std::string(BytesMarker) + toHex(entry.value));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view key = trimmed(entries[i].key);
        if (holdsLineBreak(key) || holdsLineBreak(written[i]) || key.find('=') != std::string_view::npos || key.starts_with('['))
            throw StoreError(refused);
    }

    int error = 0;
    auto data = ReadWholeFile(path_, error);
    if (!data) {
        // Starting afresh over a file we merely cannot read would lose it.
        if (error != ENOENT)
            throw StoreError(refused);
        data.emplace();
    }

    auto lines = splitLines(*data);
    auto breakLine = [&lines](std::size_t i) {
        if (lines[i].end != "\r\n" && lines[i].end != "\n")
            lines[i].end = NewLine;
    };
    // Each entry lands exactly where a write of its own would put it; the file changes once.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view key = trimmed(entries[i].key);
        const std::string& value = written[i];
        const Location where = locate(lines, section, key);
        if (where.key) {
            Line& line = lines[*where.key];
            line.text.resize(parseLine(line.text, *where.key == 0).valueStart);
            line.text.append(value);
        } else if (where.section) {
            breakLine(where.lastFilled);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where.lastFilled + 1),
                         Line{std::string(key) + "=" + value, std::string(NewLine)});
        } else {
            if (!lines.empty())
                breakLine(lines.size() - 1);
            lines.push_back({"[" + std::string(section) + "]", std::string(NewLine)});
            lines.push_back({std::string(key) + "=" + value, std::string(NewLine)});
        }
    }

    if (WriteFileAtomically(path_, joinLines(lines), FileMode{0600, false}) != 0)
        throw StoreError(refused);
}

void IniFile::DeleteKey(std::string_view section, std::string_view key)
{
    int error = 0;
    const auto data = ReadWholeFile(path_, error);
    if (!data)
        return;
    auto lines = splitLines(*data);
    const Location where = locate(lines, trimmed(section), trimmed(key));
    if (!where.key)
        return;
    // Removes the line with its break. The section header stays even if no key is left, and a
    // later duplicate of the key would now be the one found.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*where.key));
    // A refused deletion passes unnoticed.
    (void)WriteFileAtomically(path_, joinLines(lines), FileMode{0600, false});
}

std::string IniFile::ReadBytes(std::string_view section, std::string_view key) const
{
    const auto value = findValue(path_, section, key);
    if (!value)
        return {};
    // Decoded before any length cap, since hex doubles the size: 2047 bytes take 4094 digits after
    // the marker. If the digits are malformed, the stored text is returned as a plain value.
    if (std::string_view(*value).starts_with(BytesMarker)) {
        if (auto bytes = fromHex(std::string_view(*value).substr(BytesMarker.size())))
            return std::move(*bytes);
    }
    return value->substr(0, MaxValueLength);
}

void IniFile::WriteBytes(std::string_view section, std::string_view key, std::string_view value)
{
    const Entry entry{key, value, true};
    WriteStrings(section, std::span(&entry, 1));
}

std::vector<std::string> IniFile::Sections() const
{
    std::vector<std::string> names;
    int error = 0;
    const auto data = ReadWholeFile(path_, error);
    if (!data)
        return names;
    const auto lines = splitLines(*data);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed line = parseLine(lines[i].text, i == 0);
        if (line.kind == Parsed::Section)
            names.emplace_back(line.name);
    }
    return names;
}

bool SameName(std::string_view a, std::string_view b) { return sameName(a, b); }

}  // namespace zarvo::store
