#include "mail/MessageRanges.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace zarvo::mail {

namespace {

// Whether a line can belong to a header: a field ("Name:" with a name of printable ASCII and no
// space), a folded line's continuation, or the "From " line of a mailbox file.
bool canBeHeaderLine(const char* line, qint64 size)
{
    if (size > 0 && (line[0] == ' ' || line[0] == '\t'))
        return true;
    if (size >= 5 && std::memcmp(line, "From ", 5) == 0)
        return true;
    for (qint64 i = 0; i < size; ++i) {
        const uchar c = uchar(line[i]);
        if (c == ':')
            return true;
        if (c < 0x21 || c > 0x7E)
            return false;
    }
    return true;  // a name longer than the piece read: the header bounds deal with it
}

// Whether a line is a header field ("Name:") or a folded line's continuation, for a part's header:
// a line that is neither begins the part's body.
bool isFieldLine(const char* line, qint64 size)
{
    if (size > 0 && (line[0] == ' ' || line[0] == '\t'))
        return true;
    for (qint64 i = 0; i < size; ++i) {
        const uchar c = uchar(line[i]);
        if (c == ':')
            return i > 0;
        if (c < 0x21 || c > 0x7E)
            return false;
    }
    return line[size - 1] != '\n';  // a name longer than the piece read
}

// A line that may begin a part: "--" and a boundary, which holds no white space.
bool isBoundaryLike(const char* line, qint64 size)
{
    qint64 end = size;
    while (end > 2 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    for (qint64 i = 2; i < end; ++i) {
        if (line[i] == ' ' || line[i] == '\t')
            return false;
    }
    return end > 2;
}

// The scan over pieces of lines as nextPiece(const char*& piece) gives them: a line, or a part of
// one longer than PieceBytes; 0 at the end.
constexpr qint64 PieceBytes = 64 * 1024 - 1;

template <typename NextPiece>
QList<QPair<qint64, qint64>> scanRanges(NextPiece nextPiece, bool headerOnly,
                                        const std::function<void(qint64 scanned, bool whole)>& progress)
{
    QList<QPair<qint64, qint64>> keep;
    qint64 pos = 0;         // offset of the next piece
    qint64 keepFrom = 0;    // start of the range being kept
    qint64 lineOffset = 0;  // start of the current line
    bool lineStart = true;
    bool inHeader = true;   // the message's own header comes first
    bool ownHeader = true;  // ... and this is it
    bool dropping = false;  // inside the left-out rest of a header block
    qint64 headerBytes = 0;
    int headerLines = 0;
    int dashLines = 0;
    int nuls = 0;
    // A part's header after a boundary-like line; contentFields counts its Content-* fields, and
    // bodyFrom is where its body may begin without a blank line (-1: nowhere yet).
    bool partHeader = false;
    int contentFields = 0;
    qint64 bodyFrom = -1;
    qsizetype keptAtBodyFrom = 0;
    // The part's header ends (a blank line, a boundary, the end): a body line found in it begins
    // the body, with the blank line the part lacks.
    const auto endPartHeader = [&] {
        if (bodyFrom >= 0 && !dropping && keep.size() == keptAtBodyFrom && keepFrom <= bodyFrom) {
            if (bodyFrom > keepFrom)
                keep.append({keepFrom, bodyFrom});
            keep.append({bodyFrom, bodyFrom});
            keepFrom = bodyFrom;
            inHeader = false;
        }
        bodyFrom = -1;
        partHeader = false;
    };
    const auto finish = [&](qint64 end) {
        endPartHeader();
        if (!dropping && end > keepFrom)
            keep.append({keepFrom, end});
        return keep;
    };
    for (;;) {
        if (progress)
            progress(pos, keep.isEmpty() && keepFrom == 0 && !dropping);
        const char* buf = nullptr;
        const qint64 n = nextPiece(buf);
        if (n <= 0)
            return finish(pos);
        const bool startsLine = lineStart;
        lineStart = buf[n - 1] == '\n';
        if (startsLine) {
            lineOffset = pos;
            // White space before the first header field (" From: ...") is left out.
            if (pos == 0 && (buf[0] == ' ' || buf[0] == '\t')) {
                qint64 skip = 0;
                while (skip < n && (buf[skip] == ' ' || buf[skip] == '\t'))
                    ++skip;
                if (skip < n && buf[skip] != '\n' && buf[skip] != '\r' && canBeHeaderLine(buf + skip, n - skip))
                    keepFrom = skip;
            }
            const bool blank = buf[0] == '\n' || (n >= 2 && buf[0] == '\r' && buf[1] == '\n');
            const bool dashes = n >= 2 && buf[0] == '-' && buf[1] == '-';
            if (dashes && !headerOnly && ++dashLines > MaxBoundaryLines)
                return finish(pos);
            if (blank || dashes)
                endPartHeader();
            if (inHeader && blank) {
                if (dropping) {
                    dropping = false;
                    keepFrom = pos;  // the blank line stays: it ends the header
                }
                inHeader = false;
                ownHeader = false;
                if (headerOnly)
                    return finish(pos + n);
                pos += n;
                continue;
            }
            // A message without the blank line after its header (sent so by some programs): its
            // body begins at the first line that no header can hold, and the parser gets the
            // missing blank line there, as an empty range.
            if (ownHeader && !canBeHeaderLine(buf, n)) {
                if (headerOnly)
                    return finish(pos);
                if (!dropping && pos > keepFrom)
                    keep.append({keepFrom, pos});
                keep.append({pos, pos});
                keepFrom = pos;
                dropping = false;
                ownHeader = false;
                inHeader = dashes;  // a part's header may follow
                headerBytes = 0;
                headerLines = 0;
                pos += n;
                continue;
            }
            // A part's header without its blank line (as for the message's own header above): its
            // body begins at the first line that is no field, when no field follows before the
            // part ends (one that does makes that line a stray line of the header).
            if (partHeader && inHeader && !blank && !dashes) {
                const bool field = isFieldLine(buf, n);
                const bool continued = buf[0] == ' ' || buf[0] == '\t';
                if (!field && bodyFrom < 0 && contentFields > 0) {
                    bodyFrom = pos;
                    keptAtBodyFrom = keep.size();
                } else if (field && !continued && bodyFrom >= 0) {
                    bodyFrom = -1;
                } else if (field && bodyFrom < 0 && n > 8 && qstrnicmp(buf, "Content-", 8) == 0) {
                    ++contentFields;
                }
            }
            if (!inHeader && dashes) {
                inHeader = true;  // a part's header may follow
                partHeader = isBoundaryLike(buf, n);
                contentFields = 0;
                headerBytes = 0;
                headerLines = 0;
                pos += n;
                continue;
            }
            if (inHeader)
                ++headerLines;
        }
        if (inHeader) {
            headerBytes += n;
            // A NUL is never part of a header, and the parser would end the value there:
            // it is left out, so "fatura.exe\0.pdf" reads "fatura.exe.pdf".
            for (const char* nul = static_cast<const char*>(memchr(buf, 0, size_t(n))); nul && !dropping;
                 nul = static_cast<const char*>(memchr(nul + 1, 0, size_t(buf + n - nul - 1)))) {
                const qint64 at = pos + (nul - buf);
                if (++nuls > MaxHeaderNuls) {
                    dropping = true;
                    if (at > keepFrom)
                        keep.append({keepFrom, at});
                    // The kept part of the line is ended, so the header's end stays a blank line.
                    if (at > lineOffset)
                        keep.append({at, at});
                    break;
                }
                if (at > keepFrom)
                    keep.append({keepFrom, at});
                keepFrom = at + 1;
            }
            if (!dropping && (headerBytes > MaxHeaderBlockBytes || headerLines > MaxHeaderBlockLines)) {
                dropping = true;
                if (lineOffset > keepFrom)
                    keep.append({keepFrom, lineOffset});
            }
        }
        pos += n;
    }
}

}  // namespace

QList<QPair<qint64, qint64>> messageRanges(QIODevice& in, bool headerOnly,
                                           const std::function<void(qint64 scanned, bool whole)>& progress)
{
    char buf[PieceBytes + 1];  // readLine keeps a byte for its terminating NUL
    return scanRanges(
        [&](const char*& piece) {
            piece = buf;
            return in.readLine(buf, sizeof buf);
        },
        headerOnly, progress);
}

QList<QPair<qint64, qint64>> messageRanges(const QByteArray& raw, bool headerOnly)
{
    qsizetype at = 0;
    return scanRanges(
        [&](const char*& piece) -> qint64 {
            piece = raw.constData() + at;
            const qsizetype left = std::min<qsizetype>(raw.size() - at, PieceBytes);
            const void* nl = std::memchr(piece, '\n', size_t(left));
            const qsizetype n = nl ? static_cast<const char*>(nl) - piece + 1 : left;
            at += n;
            return n;
        },
        headerOnly, {});
}

}  // namespace zarvo::mail
