/*
 * Converts between raw bytes and single uuencoded lines, and recognises the line that opens an
 * encoded file. Each line starts with a character for its byte count, followed by four characters
 * for every three bytes. Both directions share the same six-bit mapping.
 */
#include "mail/Uuencode.h"

namespace zarvo::mail::uu {

namespace {

// "`" stands for 0 so that lines carry no trailing blanks that mail transport could strip.
char encodeSix(int v) { return v == 0 ? '`' : char(v + 32); }

// The mask makes both blank (32) and "`" (96) decode to 0.
int decodeSix(char c) { return (c - 32) & 63; }

}  // namespace

QByteArray encodeLine(const char* data, int size)
{
    QByteArray line;
    line.reserve(2 + (size + 2) / 3 * 4);
    line += encodeSix(size);
    // "Cat" becomes "#0V%T": the count 3, then 16, 54, 5 and 52, each plus 32. A short last group
    // is filled with zero bytes, which the count lets the decoder drop.
    for (int i = 0; i < size; i += 3) {
        const unsigned char a = uchar(data[i]);
        const unsigned char b = i + 1 < size ? uchar(data[i + 1]) : 0;
        const unsigned char c = i + 2 < size ? uchar(data[i + 2]) : 0;
        line += encodeSix(a >> 2);
        line += encodeSix(((a << 4) | (b >> 4)) & 63);
        line += encodeSix(((b << 2) | (c >> 6)) & 63);
        line += encodeSix(c & 63);
    }
    return line;
}

bool decodeLine(const QByteArray& line, QByteArray& out)
{
    if (line.isEmpty())
        return false;
    for (char ch : line) {
        if (ch < 32 || ch > 96)
            return false;
    }
    const int size = decodeSix(line[0]);
    const int needed = (size + 2) / 3 * 4;
    // Some encoders drop trailing "`"/blank characters: pad what is missing.
    QByteArray body = line.mid(1);
    if (body.size() < needed) {
        // At most two characters can be missing: a final group holding one byte needs only its
        // first two.
        if (needed - body.size() > 2)
            return false;
        body.append(needed - body.size(), '`');
    }
    QByteArray bytes;
    bytes.reserve(needed / 4 * 3);
    for (int i = 0; i < needed; i += 4) {
        const int a = decodeSix(body[i]), b = decodeSix(body[i + 1]);
        const int c = decodeSix(body[i + 2]), d = decodeSix(body[i + 3]);
        bytes += char((a << 2) | (b >> 4));
        bytes += char(((b << 4) | (c >> 2)) & 0xff);
        bytes += char(((c << 6) | d) & 0xff);
    }
    // Cuts off the fill bytes; out is appended to, and stays untouched on failure.
    out += bytes.left(size);
    return true;
}

bool isBegin(const QByteArray& line, QByteArray& name)
{
    if (!line.startsWith("begin "))
        return false;
    int i = 6;
    int digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7') {
        ++i;
        ++digits;
    }
    // The mode must be three or four octal digits followed by a space.
    if (digits < 3 || digits > 4 || i >= line.size() || line[i] != ' ')
        return false;
    name = line.mid(i + 1);
    return !name.trimmed().isEmpty();
}

}  // namespace zarvo::mail::uu
