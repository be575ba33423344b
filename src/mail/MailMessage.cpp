#include "mail/MailMessage.h"

#include "mail/ArrivingStream.h"
#include "mail/GMimeSupport.h"
#include "mail/MailError.h"
#include "mail/MessageRanges.h"
#include "mail/MessageReader.h"
#include "mail/MessageWriter.h"

#include "mail/ArrivingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <exception>
#include <thread>
#include <utility>
#include "platform/PosixFiles.h"

namespace zarvo::mail {

using gmime::Ref;

namespace {

// The given ranges of a stream, one after the other; an empty range is a line break the
// message lacks (see messageRanges).
GMimeStream* streamOf(GMimeStream* whole, const QList<QPair<qint64, qint64>>& ranges)
{
    // One non-empty range needs no joining. Otherwise the pieces are chained: (0,500), (500,500),
    // (900,1200) read as 500 bytes, a line break and 300 bytes, 801 in all. The caller owns the
    // returned stream.
    if (ranges.size() == 1 && ranges[0].first < ranges[0].second)
        return g_mime_stream_substream(whole, ranges[0].first, ranges[0].second);
    GMimeStream* cat = g_mime_stream_cat_new();
    for (const auto& [start, end] : ranges) {
        static const char lineBreak[] = "\n";
        Ref<GMimeStream> part(start < end ? g_mime_stream_substream(whole, start, end)
                                          : g_mime_stream_mem_new_with_buffer(lineBreak, 1));
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(cat), part.get());
    }
    return cat;
}

}  // namespace

// The file on disk lives exactly as long as this object; a failed removal goes unreported.
OwnedFile::~OwnedFile() { QFile::remove(path_); }

MailMessage::MailMessage() = default;
MailMessage::~MailMessage() = default;

QString MailMessage::From() const { return from_.isEmpty() ? QString() : from_.first().address; }

void MailMessage::SetFrom(const QString& address)
{
    if (from_.isEmpty())
        from_.append(Address{});
    from_.first().address = address;
}

QString MailMessage::ReadableText() const
{
    QStringList texts;
    if (!body_.isEmpty())
        texts << body_.join(QLatin1Char('\n'));
    for (const MessagePart& part : parts_) {
        if (part.kind == MessagePart::Kind::Text)
            texts << part.lines.join(QLatin1Char('\n'));
    }
    return texts.join(QStringLiteral("\n\n"));
}

void MailMessage::ClearMessage()
{
    from_.clear();
    to_.clear();
    cc_.clear();
    bcc_.clear();
    subject_.clear();
    body_.clear();
    date_ = QDateTime();
    parts_.clear();
    encoding_ = Encoding::Automatic;
}

// A failed read leaves the message empty, never half-filled.
void MailMessage::readRanges(GMimeStream* whole, qint64 size, const QList<QPair<qint64, qint64>>& ranges, bool headerOnly)
{
    Ref<GMimeStream> stream(streamOf(whole, ranges));
    try {
        // Ranges that end before the message does leave its last parts out (the boundary bound).
        const bool tailLeftOut = !ranges.isEmpty() && ranges.last().second < size;
        MessageReader(*this, tailLeftOut).read(stream.get(), headerOnly);
    } catch (...) {
        ClearMessage();
        throw;
    }
}

void MailMessage::SetRecipients(const QString& text) { to_ = parseAddressList(text); }

void MailMessage::AddAttachmentFile(const QString& path)
{
    MessagePart part;
    part.kind = MessagePart::Kind::Attachment;
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole name; "/tmp/a.pdf" gives
    // "a.pdf". Only the path is stored here, so the file must still exist when the content is
    // read.
    part.fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    part.contentType = QStringLiteral("application/octet-stream");
    part.contentPath = path;
    parts_ << part;
}

void MailMessage::AddTextPart(const QStringList& lines)
{
    MessagePart part;
    part.kind = MessagePart::Kind::Text;
    part.lines = lines;
    parts_ << part;
}

void MailMessage::SaveAttachment(const MessagePart& part, const QString& path) const
{
    const MailError failure(QStringLiteral("Error saving attachment."));
    QFile source(part.contentPath);
    if (part.kind != MessagePart::Kind::Attachment || !source.open(QIODevice::ReadOnly))
        throw failure;
    if (QFileInfo::exists(path))
        throw failure;
    // Written under a temporary name beside it and renamed only once complete: a crash or a full
    // disk never leaves a cut file under the chosen name, to be taken for the whole one.
    const QFileInfo chosen(path);
    QTemporaryFile target(chosen.absolutePath() + QStringLiteral("/.") + chosen.fileName() + QStringLiteral(".part-XXXXXX"));
    if (!target.open())
        throw failure;
    QByteArray buffer;
    bool ok = true;
    while (ok && !source.atEnd()) {
        buffer = source.read(256 * 1024);
        ok = !buffer.isEmpty() && target.write(buffer) == buffer.size();
    }
    ok = ok && source.error() == QFileDevice::NoError && target.flush() && ::fsync(target.handle()) == 0;
    if (!ok)
        throw failure;  // the temporary file removes itself
    target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    target.close();
    // Never over an existing file, not even one that appeared meanwhile: Qt's rename refuses to
    // replace one (where the system offers it, in the same step as the rename). Renamed through
    // the temporary file itself: on Windows it still holds its file, which another handle then
    // may not move.
    if (!target.rename(path))
        throw failure;
    target.setAutoRemove(false);
}

void MailMessage::LoadFromFile(const QString& path, bool headerOnly) { loadRanges(path, headerOnly, nullptr); }

void MailMessage::loadRanges(const QString& path, bool headerOnly, const QList<QPair<qint64, qint64>>* known)
{
    ClearMessage();
    gmime::ensureInitialised();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MailError(QStringLiteral("Unable to read the message."));
    const auto ranges = known ? *known : messageRanges(file, headerOnly);
    const int fd = ::dup(file.handle());
    if (fd < 0)
        throw MailError(QStringLiteral("Unable to read the message."));
    Ref<GMimeStream> whole(g_mime_stream_fs_new(fd));
    readRanges(whole.get(), file.size(), ranges, headerOnly);
}

// Two threads: this one parses, a scanner finds the ranges the parser may see. While every byte
// so far is kept (any ordinary message), the scanner lets the parser read up to where it got;
// when a bound cuts something out, the parse is dropped and the ranges are parsed once the file
// is complete, as LoadFromFile does.
void MailMessage::LoadArrivingFile(const QString& path, ArrivingFile& arrival)
{
    ClearMessage();
    gmime::ensureInitialised();
    ArrivingFile gate;  // what the scan has passed as kept whole
    QList<QPair<qint64, qint64>> ranges;
    std::exception_ptr scanFailure;
    std::thread scanner([&] {
        try {
            ArrivingReader in(path, arrival);
            if (!in.isValid())
                throw MailError(QStringLiteral("Unable to read the message."));
            ranges = messageRanges(in, false, [&](qint64 scanned, bool whole) {
                if (whole)
                    gate.grow(scanned);
                else
                    gate.abort();
            });
            const qint64 size = arrival.waitEnd();
            const bool whole = ranges.isEmpty() || (ranges.size() == 1 && ranges[0].first == 0 && ranges[0].second == size);
            if (whole && !arrival.aborted()) {
                gate.grow(size);
                gate.finish();
            } else {
                gate.abort();
            }
        } catch (...) {
            scanFailure = std::current_exception();
            gate.abort();
        }
    });
    const auto joined = qScopeGuard([&] {
        if (scanner.joinable())
            scanner.join();
    });
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        arrival.waitEnd();
        throw MailError(QStringLiteral("Unable to read the message."));
    }
    try {
        Ref<GMimeStream> stream(newArrivingStream(fd, gate));
        MessageReader(*this).read(stream.get(), false, [&] { return gate.aborted(); });
    } catch (...) {
        if (!gate.aborted()) {
            ClearMessage();
            throw;
        }
    }
    scanner.join();
    if (scanFailure) {
        ClearMessage();
        std::rethrow_exception(scanFailure);
    }
    if (arrival.aborted()) {
        ClearMessage();
        return;
    }
    if (gate.aborted())
        loadRanges(path, false, &ranges);
}

void MailMessage::TakeFrom(MailMessage& other)
{
    from_ = std::exchange(other.from_, {});
    to_ = std::exchange(other.to_, {});
    cc_ = std::exchange(other.cc_, {});
    bcc_ = std::exchange(other.bcc_, {});
    subject_ = std::exchange(other.subject_, {});
    body_ = std::exchange(other.body_, {});
    date_ = std::exchange(other.date_, {});
    parts_ = std::exchange(other.parts_, {});
    encoding_ = std::exchange(other.encoding_, Encoding::Automatic);
}

void MailMessage::LoadFromBytes(const QByteArray& raw, bool headerOnly)
{
    ClearMessage();
    gmime::ensureInitialised();
    const auto ranges = messageRanges(raw, headerOnly);
    Ref<GMimeStream> whole(g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size())));
    readRanges(whole.get(), raw.size(), ranges, headerOnly);
}

void MailMessage::WriteTo(QIODevice& out)
{
    MessageWriter writer(*this);
    for (QByteArray chunk = writer.next(); !chunk.isEmpty(); chunk = writer.next()) {
        if (out.write(chunk) != chunk.size())
            throw MailError(QStringLiteral("Unable to write the message."));
    }
}

}  // namespace zarvo::mail
