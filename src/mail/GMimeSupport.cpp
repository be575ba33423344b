#include "mail/GMimeSupport.h"

#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <mutex>
#include <utility>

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
// after their padding decode one after the other. What follows a padding is held until its line
// ends: a line of base64 goes on with the data, any other text ends it. Without a padding, a
// line of no base64 at all after the data ends it too.
class Base64Decoder {
public:
    static bool inAlphabet(uchar c) { return table()[c] < Pad; }

    QByteArray step(const char* data, qsizetype size)
    {
        // 3 characters may be held from the last step, and a line after a padding.
        QByteArray out((size + held_.size()) / 4 * 3 + 6, Qt::Uninitialized);
        char* o = run(reinterpret_cast<const uchar*>(data), size, out.data());
        out.truncate(o - out.constData());
        return out;
    }
    // The end of the data: a held line, then the last group.
    void finish(QByteArray& out)
    {
        QByteArray rest(held_.size() / 4 * 3 + 6, Qt::Uninitialized);
        char* o = state_ == State::AfterPadding ? endHeldLine(rest.data()) : rest.data();
        o = flush(o);
        out.append(rest.constData(), o - rest.constData());
    }

private:
    enum class State { Data, AfterPadding, Ended };
    static constexpr quint8 Pad = 64;
    static constexpr quint8 Skip = 255;
    // A line after a padding longer than this, all base64 so far, is data.
    static constexpr qsizetype MaxHeldLine = 4096;

    char* run(const uchar* in, qsizetype size, char* o)
    {
        const quint8* t = table();
        for (qsizetype i = 0; i < size && state_ != State::Ended; ++i) {
            if (state_ == State::AfterPadding) {
                o = afterPadding(in[i], o);
                continue;
            }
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
                lineHasData_ = true;
            }
            if (i >= size)
                break;
            const quint8 v = t[in[i]];
            if (v < 64) {
                lineHasData_ = true;
                bits_ = (bits_ << 6) | v;
                if (++count_ == 4) {
                    *o++ = char(bits_ >> 16);
                    *o++ = char(bits_ >> 8);
                    *o++ = char(bits_);
                    bits_ = 0;
                    count_ = 0;
                }
            } else if (v == Pad) {
                const bool ends = count_ >= 2;
                o = flush(o);
                if (ends)
                    state_ = State::AfterPadding;
            } else if (in[i] == '\n') {
                // A line of no base64 at all ("____", "-- ") after the data: a footer, the end.
                if (lineHasOther_ && !lineHasData_ && dataSeen_)
                    state_ = State::Ended;
                dataSeen_ = dataSeen_ || lineHasData_;
                lineHasData_ = false;
                lineHasOther_ = false;
            } else if (in[i] != ' ' && in[i] != '\t' && in[i] != '\r') {
                lineHasOther_ = true;
            }
        }
        return o;
    }

    char* afterPadding(uchar c, char* o)
    {
        const bool space = c == ' ' || c == '\t' || c == '\r';
        if (c == '\n') {
            o = endHeldLine(o);
            dataSeen_ = true;  // the next line begins, after data
            lineHasData_ = false;
            lineHasOther_ = false;
            return o;
        }
        if (c == '=' && held_.isEmpty())
            return o;  // the rest of the padding
        if (!space && (table()[c] == Skip || trailingSpace_)) {
            state_ = State::Ended;  // text, not base64
            held_.clear();
            return o;
        }
        trailingSpace_ = trailingSpace_ || space;
        if (!space)
            held_ += char(c);
        return held_.size() >= MaxHeldLine ? endHeldLine(o) : o;
    }

    // A line after a padding made of base64 only: the data goes on with it.
    char* endHeldLine(char* o)
    {
        const QByteArray line = std::exchange(held_, {});
        trailingSpace_ = false;
        if (line.isEmpty())
            return o;
        state_ = State::Data;
        return run(reinterpret_cast<const uchar*>(line.constData()), line.size(), o);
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
    State state_ = State::Data;
    QByteArray held_;
    bool trailingSpace_ = false;
    bool dataSeen_ = false;  // in a line before this one
    bool lineHasData_ = false;
    bool lineHasOther_ = false;
};

namespace {

// Whether base64 content reads as base64 at its start, up to its first padding or over its
// first lines: alphabet characters, white space only at the ends of lines. Text labelled base64
// by mistake has spaces between words, punctuation or 8-bit bytes; what follows the first lines
// of real base64 may be a list's footer, which it keeps.
bool looksLikeBase64(GMimeStream* source)
{
    constexpr int LinesRead = 4;
    char buffer[16 * 1024];
    bool spaceInLine = false;
    bool emptyLine = true;
    int lines = 0;
    for (;;) {
        const ssize_t n = g_mime_stream_eos(source) ? 0 : g_mime_stream_read(source, buffer, sizeof buffer);
        if (n <= 0)
            return true;
        for (ssize_t i = 0; i < n; ++i) {
            const uchar c = uchar(buffer[i]);
            if (c == '=')
                return true;
            if (c == '\n') {
                lines += emptyLine ? 0 : 1;
                if (lines >= LinesRead)
                    return true;
                spaceInLine = false;
                emptyLine = true;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                spaceInLine = true;
            } else if (!Base64Decoder::inAlphabet(c) || spaceInLine) {
                return false;
            } else {
                emptyLine = false;
            }
        }
    }
}

// Cuts raw content at a line that closes a multipart around it (see DecodeOptions), given the
// content piece by piece. The beginning of a line that a piece ends in the middle of is held
// while it may still become such a line.
class ClosingLineCut {
public:
    explicit ClosingLineCut(const QList<QByteArray>& closingLines) : closingLines_(closingLines) {}

    bool done() const { return done_; }

    QByteArray next(const char* data, qsizetype size)
    {
        if (done_)
            return {};
        QByteArray text = std::exchange(pending_, {}) + QByteArray(data, size);
        if (closingLines_.isEmpty())
            return text;
        text = std::exchange(lineBreak_, {}) + scan(text);
        // The line break before a closing line belongs to it: the last one is held until the
        // next line is known.
        const qsizetype breakSize = text.endsWith("\r\n") ? 2 : text.endsWith('\n') || text.endsWith('\r') ? 1 : 0;
        if (!done_)
            lineBreak_ = text.right(breakSize);
        text.chop(done_ && !text.endsWith('\n') ? 0 : breakSize);
        return text;
    }

    QByteArray finish() { return done_ ? QByteArray() : std::exchange(lineBreak_, {}) + std::exchange(pending_, {}); }

private:
    // What of text comes before a closing line; the start of a last line that may still become
    // one goes to pending_.
    QByteArray scan(QByteArray& text)
    {
        qsizetype at = 0;
        if (!atLineStart_) {
            const qsizetype lineEnd = text.indexOf('\n');
            if (lineEnd < 0)
                return text;
            at = lineEnd + 1;
        }
        while (at < text.size()) {
            const QByteArrayView line = QByteArrayView(text).sliced(at);
            for (const QByteArray& closing : closingLines_) {
                if (line.startsWith(closing)) {
                    done_ = true;
                    return text.left(at);
                }
            }
            const qsizetype lineEnd = text.indexOf('\n', at);
            if (lineEnd < 0) {
                for (const QByteArray& closing : closingLines_) {
                    if (QByteArrayView(closing).startsWith(line)) {
                        pending_ = text.mid(at);
                        atLineStart_ = true;
                        return text.left(at);
                    }
                }
                atLineStart_ = false;
                return text;
            }
            at = lineEnd + 1;
        }
        atLineStart_ = true;
        return text;
    }

private:
    const QList<QByteArray>& closingLines_;
    QByteArray pending_;
    QByteArray lineBreak_;
    bool atLineStart_ = true;
    bool done_ = false;
};

}  // namespace

QByteArray decodeBase64(const QByteArray& encoded)
{
    Base64Decoder decoder;
    QByteArray out = decoder.step(encoded.constData(), encoded.size());
    decoder.finish(out);
    return out;
}

bool writeDecoded(GMimeDataWrapper* content, GMimeStream* out, const DecodeOptions& options)
{
    if (!content)
        return true;
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    if (!source || g_mime_stream_reset(source) != 0)
        return false;
    GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 && options.text) {
        const bool base64 = looksLikeBase64(source);
        if (g_mime_stream_reset(source) != 0)
            return false;
        if (!base64)
            encoding = GMIME_CONTENT_ENCODING_DEFAULT;
    }
    // Quoted-printable and uuencode go through GMime's own decoder.
    Ref<GMimeStream> filtered;
    GMimeStream* target = out;
    if (encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE || encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        filtered.reset(g_mime_stream_filter_new(out));
        Ref<GMimeFilter> decode(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), decode.get());
        target = filtered.get();
    }
    const bool base64 = encoding == GMIME_CONTENT_ENCODING_BASE64;
    Base64Decoder decoder;
    ClosingLineCut cut(options.closingLines);
    const auto write = [&](const QByteArray& raw, bool last) {
        QByteArray bytes = base64 ? decoder.step(raw.constData(), raw.size()) : raw;
        if (base64 && last)
            decoder.finish(bytes);
        return bytes.isEmpty() || g_mime_stream_write(target, bytes.constData(), size_t(bytes.size())) == bytes.size();
    };
    char buffer[64 * 1024];
    for (;;) {
        // A file stream read at the end of its bounds fails instead of giving nothing (an empty
        // part): ask for the end first.
        const ssize_t n = g_mime_stream_eos(source) ? 0 : g_mime_stream_read(source, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!write(cut.next(buffer, n), false))
            return false;
        if (cut.done() || g_mime_stream_eos(source))
            break;
    }
    if (!write(cut.finish(), true))
        return false;
    return !filtered || g_mime_stream_flush(filtered.get()) == 0;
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
