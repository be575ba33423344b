#include "mail/GMimeSupport.h"

#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <mutex>

namespace zarvo::mail::gmime {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

bool isUtf8Label(const char* charset)
{
    return g_ascii_strcasecmp(charset, "utf-8") == 0 || g_ascii_strcasecmp(charset, "utf8") == 0;
}

bool isAsciiLabel(const char* charset)
{
    return !charset || !*charset || g_ascii_strcasecmp(charset, "us-ascii") == 0 || g_ascii_strcasecmp(charset, "ascii") == 0;
}

// Converts with iconv; a byte that is not valid in the charset becomes one U+FFFD and the
// conversion goes on after it. False when iconv does not know the charset.
bool convert(const QByteArray& bytes, const char* charset, QString& out)
{
    iconv_t cd = g_mime_iconv_open("UTF-8", charset);
    if (cd == (iconv_t)-1)
        return false;
    QByteArray utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2 + 16);
    char buffer[16 * 1024];
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        utf8.append(buffer, qsizetype(outPtr - buffer));
        if (r != size_t(-1) || errno == E2BIG)
            continue;
        // EILSEQ or a sequence cut at the end: that one byte is lost, the rest is kept.
        utf8.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    utf8.append(buffer, qsizetype(outPtr - buffer));
    g_mime_iconv_close(cd);
    out = QString::fromUtf8(utf8);
    return true;
}

bool validUtf8(const QByteArray& bytes, QString& out)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    out = utf8.decode(bytes);
    return !utf8.hasError();
}

// Undeclared 8-bit text that is not UTF-8: the Windows code page of the sender's language.
// Cyrillic text in windows-1251 is mostly bytes >= 0xC0; Latin text (Azerbaijani, Turkish,
// Western) has a few 8-bit letters among ASCII ones and reads right in windows-1254.
const char* guessSingleByte(const QByteArray& bytes)
{
    qsizetype letters = 0, cyrillic = 0;
    for (char ch : bytes) {
        const uchar c = uchar(ch);
        if (c >= 0xC0) {
            ++letters;
            ++cyrillic;
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
            ++letters;
        }
    }
    return letters > 0 && cyrillic * 2 >= letters ? "windows-1251" : "windows-1254";
}

}  // namespace

QString toUnicode(const QByteArray& bytes, const char* charset)
{
    ensureInitialised();
    QString out;
    if (isAsciiLabel(charset)) {
        if (validUtf8(bytes, out))
            return out;
        if (convert(bytes, guessSingleByte(bytes), out))
            return out;
        return QString::fromLatin1(bytes);
    }
    if (isUtf8Label(charset)) {
        validUtf8(bytes, out);  // each invalid sequence is one U+FFFD
        return out;
    }
    if (convert(bytes, charset, out))
        return out;
    // A label nobody knows: as if none was given.
    return toUnicode(bytes, nullptr);
}

// Decodes base64 on its own: GMime's decoder drops a last group that lacks its "=" padding.
// Characters outside the alphabet are skipped; "=" ends a group, so blocks that were joined
// after their padding decode one after the other.
class Base64Decoder {
public:
    QByteArray step(const char* data, qsizetype size)
    {
        QByteArray out(size / 4 * 3 + 6, Qt::Uninitialized);  // 3 characters may be held from the last step
        char* o = out.data();
        const auto* in = reinterpret_cast<const uchar*>(data);
        const quint8* t = table();
        for (qsizetype i = 0; i < size; ++i) {
            // Whole groups of four alphabet characters, the bulk of any line, go four at a time.
            while (count_ == 0 && i + 4 <= size) {
                const quint32 a = t[in[i]], b = t[in[i + 1]], c = t[in[i + 2]], d = t[in[i + 3]];
                if ((a | b | c | d) >= 64)
                    break;
                const quint32 group = a << 18 | b << 12 | c << 6 | d;
                o[0] = char(group >> 16);
                o[1] = char(group >> 8);
                o[2] = char(group);
                o += 3;
                i += 4;
            }
            if (i >= size)
                break;
            const quint8 v = t[in[i]];
            if (v < 64) {
                bits_ = (bits_ << 6) | v;
                if (++count_ == 4) {
                    *o++ = char(bits_ >> 16);
                    *o++ = char(bits_ >> 8);
                    *o++ = char(bits_);
                    bits_ = 0;
                    count_ = 0;
                }
            } else if (v == Pad) {
                o = flush(o);
            }
        }
        out.truncate(o - out.constData());
        return out;
    }
    // The last group: two characters give one byte, three give two.
    char* flush(char* o)
    {
        if (count_ == 2) {
            *o++ = char(bits_ >> 4);
        } else if (count_ == 3) {
            *o++ = char(bits_ >> 10);
            *o++ = char(bits_ >> 2);
        }
        bits_ = 0;
        count_ = 0;
        return o;
    }
    void flush(QByteArray& out)
    {
        char rest[2];
        out.append(rest, flush(rest) - rest);
    }

private:
    static constexpr quint8 Pad = 64;
    static constexpr quint8 Skip = 255;
    static const quint8* table()
    {
        static const auto ranks = [] {
            std::array<quint8, 256> t;
            t.fill(Skip);
            const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (quint8 i = 0; i < 64; ++i)
                t[uchar(alphabet[i])] = i;
            t['='] = Pad;
            return t;
        }();
        return ranks.data();
    }
    quint32 bits_ = 0;
    int count_ = 0;
};

QByteArray decodeBase64(const QByteArray& encoded)
{
    Base64Decoder decoder;
    QByteArray out = decoder.step(encoded.constData(), encoded.size());
    decoder.flush(out);
    return out;
}

bool writeDecoded(GMimeDataWrapper* content, GMimeStream* out)
{
    if (!content)
        return true;
    if (g_mime_data_wrapper_get_encoding(content) != GMIME_CONTENT_ENCODING_BASE64)
        return g_mime_data_wrapper_write_to_stream(content, out) >= 0;
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    if (!source || g_mime_stream_reset(source) != 0)
        return false;
    Base64Decoder decoder;
    char buffer[64 * 1024];
    for (;;) {
        // A file stream read at the end of its bounds fails instead of giving nothing (an empty
        // part): ask for the end first.
        const ssize_t n = g_mime_stream_eos(source) ? 0 : g_mime_stream_read(source, buffer, sizeof buffer);
        if (n < 0)
            return false;
        QByteArray bytes = n > 0 ? decoder.step(buffer, n) : QByteArray();
        if (n == 0)
            decoder.flush(bytes);
        if (!bytes.isEmpty() && g_mime_stream_write(out, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return false;
        if (n == 0 || g_mime_stream_eos(source))
            break;
    }
    QByteArray rest;
    decoder.flush(rest);
    return rest.isEmpty() || g_mime_stream_write(out, rest.constData(), size_t(rest.size())) == rest.size();
}

QByteArray mergeableEncodedWords(const QByteArray& raw)
{
    QByteArray out;
    qsizetype pos = 0;
    while (pos < raw.size()) {
        const qsizetype start = raw.indexOf("=?", pos);
        if (start < 0)
            break;
        // =?charset?B?payload?=
        const qsizetype q1 = raw.indexOf('?', start + 2);
        const bool base64 = q1 > start + 2 && q1 + 2 < raw.size() && (raw[q1 + 1] | 0x20) == 'b' && raw[q1 + 2] == '?';
        const qsizetype end = base64 ? raw.indexOf("?=", q1 + 3) : -1;
        const QByteArray charset = base64 ? raw.mid(start + 2, q1 - start - 2) : QByteArray();
        if (end < 0 || charset.contains(' ') || charset.contains('?')) {
            out += raw.mid(pos, start + 2 - pos);
            pos = start + 2;
            continue;
        }
        const QByteArray payload = raw.mid(q1 + 3, end - q1 - 3);
        if (payload.contains(' ') || payload.contains('\t')) {
            out += raw.mid(pos, start + 2 - pos);
            pos = start + 2;
            continue;
        }
        out += raw.mid(pos, start - pos);
        out += "=?" + charset + "?Q?";
        QByteArray bytes = decodeBase64(payload);
        bytes.replace('\0', QByteArray());  // GMime's decoded text would end at a NUL
        out += bytes.toHex('=').toUpper().prepend(bytes.isEmpty() ? "" : "=");
        out += "?=";
        pos = end + 2;
    }
    out += raw.mid(pos);
    return out;
}

QString firstAddress(InternetAddressList* list)
{
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            return QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            const QString inner = firstAddress(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
            if (!inner.isEmpty())
                return inner;
        }
    }
    return {};
}

QString decodeHeaderText(const QByteArray& raw)
{
    ensureInitialised();
    QByteArray unfolded = raw;
    unfolded.replace("\r", "").replace("\n", "");
    CString text(g_mime_utils_header_decode_text(nullptr, mergeableEncodedWords(unfolded.trimmed()).constData()));
    return QString::fromUtf8(text.get());
}

GMimeFormatOptions* wireFormat()
{
    ensureInitialised();
    static GMimeFormatOptions* options = [] {
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        return o;
    }();
    return options;
}

}  // namespace zarvo::mail::gmime
