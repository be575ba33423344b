#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>
#include <functional>

class QIODevice;

namespace zarvo::mail {

// GMime builds an object of about 1 KiB per part: the parse stops after this many boundary-like
// lines so a message of millions of empty parts cannot take gigabytes.
inline constexpr int MaxBoundaryLines = 10000;
// The parser holds header text in memory, hundreds of bytes for every field: a header block (the
// message's own, or a part's after a boundary-like line) keeps at most this much; the lines
// past it are left out.
inline constexpr qint64 MaxHeaderBlockBytes = 1024 * 1024;
inline constexpr int MaxHeaderBlockLines = 10000;
// NUL bytes in header blocks are left out one by one, each costing a range; past this many in
// a message, the rest of that header block is left out instead.
inline constexpr int MaxHeaderNuls = 256;

// The byte ranges of a raw message that the parser gets, in order: everything, less the header
// lines past the bounds above and NUL bytes in headers; in headerOnly mode up to the header's
// blank line; otherwise up to the boundary-like line that would pass MaxBoundaryLines. An empty
// range stands for a blank line the message lacks: where its own header is followed by a line
// no header can hold, that line begins the body.
// progress, when given, hears how far the scan got and whether everything so far is kept as
// one range.
QList<QPair<qint64, qint64>> messageRanges(QIODevice& in, bool headerOnly,
                                           const std::function<void(qint64 scanned, bool whole)>& progress = {});
// The same for a message in memory.
QList<QPair<qint64, qint64>> messageRanges(const QByteArray& raw, bool headerOnly);

}  // namespace zarvo::mail
