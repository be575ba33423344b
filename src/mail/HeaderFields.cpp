/*
 * Reads sender, subject and date from a raw header block in two stages. The quick path walks the
 * lines once, noting only byte offsets of the three wanted values, and hands those slices to
 * GMime's decoders after the blank line is found. Whatever it declines comes back as nullopt, and
 * the caller then loads the whole block into a MailMessage, so declining costs time but loses no
 * field.
 */
#include "mail/HeaderFields.h"

#include "mail/GMimeSupport.h"
#include "mail/MailMessage.h"

#include <cstring>

namespace zarvo::mail {

namespace {

constexpr qsizetype MaxQuickHeaderBytes = 256 * 1024;

bool isFieldNameByte(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x21 && b <= 0x7E && b != ':';
}

// The length is compared first because name points into the raw buffer and has no terminator of
// its own.
bool named(const char* name, qsizetype size, const char* wanted)
{
    return size == qsizetype(std::strlen(wanted)) && g_ascii_strncasecmp(name, wanted, size_t(size)) == 0;
}

}  // namespace

std::optional<HeaderFields> quickHeaderFields(const QByteArray& raw)
{
    const char* data = raw.constData();
    const qsizetype size = raw.size();
    // Both checks cover the whole input, body included. The values later go to GMime as C strings,
    // which a NUL would cut short.
    if (size > MaxQuickHeaderBytes || std::memchr(data, 0, size_t(size)))
        return std::nullopt;
    enum Field { From, Subject, Date, Other };
    // The raw value of each field as GMime keeps it: after the colon, folded lines and all.
    qsizetype start[3] = {-1, -1, -1}, end[3] = {-1, -1, -1};
    Field current = Other;
    bool ended = false;
    qsizetype at = 0;
    while (at < size) {
        const char* line = data + at;
        const void* nl = std::memchr(line, '\n', size_t(size - at));
        if (!nl)
            return std::nullopt;  // a header without its blank line
        const qsizetype next = static_cast<const char*>(nl) - data + 1;
        const qsizetype length = next - at;
        if (length == 1 || (length == 2 && line[0] == '\r')) {
            if (at == 0)
                return std::nullopt;  // no header at all
            ended = true;
            break;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            if (at == 0)
                return std::nullopt;
            // A folded line only moves the end forward, so the value stays one contiguous slice of
            // raw.
            if (current != Other)
                end[current] = next;
        } else {
            qsizetype name = 0;
            while (name < length && isFieldNameByte(line[name]))
                ++name;
            // A space before the colon, as in "Subject : x", also stops the name early and lands
            // here.
            if (name == 0 || name >= length || line[name] != ':')
                return std::nullopt;
            // Other must replace the previous field, or the folded lines of an unrelated field
            // would stretch that one's slice.
            current = named(line, name, "From")      ? From
                      : named(line, name, "Subject") ? Subject
                      : named(line, name, "Date")    ? Date
                                                     : Other;
            if (current != Other) {
                if (start[current] >= 0)
                    return std::nullopt;  // twice: which one counts is the parser's business
                // For "From: a\r\n" at offset 0, name is 4, so start is 5 and end is 9: the value
                // is " a\r\n".
                start[current] = at + name + 1;
                end[current] = next;
            }
        }
        at = next;
    }
    if (!ended)
        return std::nullopt;

    gmime::ensureInitialised();
    // Call only for a field whose start is set; the copy supplies the terminating NUL that the C
    // functions need.
    auto value = [&](Field f) { return QByteArray(data + start[f], end[f] - start[f]); };
    HeaderFields fields;
    if (start[From] >= 0) {
        gmime::Ref<InternetAddressList> list(internet_address_list_parse(nullptr, value(From).constData()));
        fields.from = gmime::firstAddress(list.get());
        if (fields.from.isEmpty())
            return std::nullopt;  // read the lenient way by the full parse
    }
    if (start[Subject] >= 0)
        fields.subject = gmime::decodeHeaderText(value(Subject));
    if (start[Date] >= 0) {
        // An unreadable date gives null and leaves fields.date invalid, without falling back to
        // the full parse.
        if (GDateTime* date = g_mime_utils_header_decode_date(value(Date).constData())) {
            fields.date = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date));
            g_date_time_unref(date);
        }
    }
    return fields;
}

HeaderFields headerFields(const QByteArray& raw)
{
    if (std::optional<HeaderFields> quick = quickHeaderFields(raw))
        return *std::move(quick);
    MailMessage message;
    message.LoadFromBytes(raw, true);
    return HeaderFields{message.From(), message.Subject(), message.Date()};
}

}  // namespace zarvo::mail
