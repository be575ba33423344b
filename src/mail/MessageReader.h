#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <cstddef>
#include <functional>

class QIODevice;

typedef struct _GMimeStream GMimeStream;
typedef struct _GMimeObject GMimeObject;
typedef struct _GMimePart GMimePart;
typedef struct _GMimeMessage GMimeMessage;
typedef struct _GMimeMessagePart GMimeMessagePart;
typedef struct _GMimeMultipart GMimeMultipart;

namespace zarvo::mail {

class MailMessage;

// Bounds on what a hostile message can make the reader build.
inline constexpr int MaxMimeDepth = 100;
inline constexpr int MaxMimeParts = 1000;
// GMime builds an object of about 1 KiB per part: the parse stops after this many boundary-like
// lines so a message of millions of empty parts cannot take gigabytes.
inline constexpr int MaxBoundaryLines = 10000;
// Text parts are held in memory as lines; a bigger one is kept as an attachment file instead.
inline constexpr qint64 MaxTextPartBytes = 16 * 1024 * 1024;
inline constexpr int MaxFileNameBytes = 200;

// A received attachment's name reduced to a plain file name: no folders (either slash), no
// "..", no control characters, never empty ("attachment"), at most MaxFileNameBytes of UTF-8.
QString plainFileName(const QString& suggested);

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
// blank line; otherwise up to the boundary-like line that would pass MaxBoundaryLines.
// progress, when given, hears how far the scan got and whether everything so far is kept as
// one range.
QList<QPair<qint64, qint64>> messageRanges(QIODevice& in, bool headerOnly,
                                           const std::function<void(qint64 scanned, bool whole)>& progress = {});

class ArrivingFile;
// A seekable GMime stream over the file open as fd (which it closes), whose reads wait for
// the bytes the gate lets through.
GMimeStream* newArrivingStream(int fd, ArrivingFile& gate);

// Fills a MailMessage from a parsed message. Internal to MailMessage's load functions.
class MessageReader {
public:
    explicit MessageReader(MailMessage& message) : m_(message) {}
    // stop, when given, is asked once the message is parsed: true leaves the parts unread.
    void read(GMimeStream* stream, bool headerOnly, const std::function<bool()>& stop = {});

private:
    void readHeaders(GMimeMessage* message, bool headerOnly);
    void walk(GMimeObject* object, int depth);
    void walkAlternative(GMimeMultipart* alternative, int depth);
    void addText(GMimePart* part, bool html);
    void addAttachment(GMimePart* part);
    void addMessageAttachment(GMimeMessagePart* part);
    void readPlainBody(GMimePart* part);

    MailMessage& m_;
    int parts_ = 0;
};

}  // namespace zarvo::mail
