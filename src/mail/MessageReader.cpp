#include "mail/MessageReader.h"

#include "mail/GMimeSupport.h"
#include "mail/HtmlText.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/PlainFileName.h"
#include "mail/TempFiles.h"
#include "mail/Uuencode.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>
#include "platform/PosixFiles.h"

namespace zarvo::mail {

using gmime::CString;
using gmime::Ref;

namespace {

struct TempFile {
    std::shared_ptr<const OwnedFile> owner;
    int fd = -1;
};

// A new private file in the temporary folder, removed when the last part holding it goes.
TempFile createTempFile()
{
    QByteArray pattern = QFile::encodeName(tempFolder() + QStringLiteral("/zarvo-part-XXXXXX"));
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw MailError(QStringLiteral("Unable to create a temporary file for an attachment."));
    return {std::make_shared<const OwnedFile>(QFile::decodeName(pattern)), fd};
}

// Writes the decoded content of a part into a new temporary file.
std::shared_ptr<const OwnedFile> decodeToTempFile(GMimeDataWrapper* content, const QList<QByteArray>& closingLines)
{
    TempFile file = createTempFile();
    Ref<GMimeStream> out(g_mime_stream_fs_new(file.fd));
    const bool ok = gmime::writeDecoded(content, out.get(), {closingLines, false});
    if (!ok || g_mime_stream_flush(out.get()) != 0)
        throw MailError(QStringLiteral("Unable to write an attachment to a temporary file."));
    return file.owner;
}

QStringList splitLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

}  // namespace

namespace {

QString contentTypeOf(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type)
        return QStringLiteral("application/octet-stream");
    CString mime(g_mime_content_type_get_mime_type(type));
    return QString::fromUtf8(mime.get()).toLower();
}

void appendAddresses(InternetAddressList* list, QList<Address>& out)
{
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            out << Address{QString::fromUtf8(internet_address_get_name(a)),
                           QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))};
        } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
            appendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
        }
    }
}

// The addresses of a header as written, read the lenient way ("Big Bug bb@bug.example" included),
// names decoded; only those with an "@". For what GMime's parser leaves out.
QList<Address> lenientAddresses(GMimeObject* object, const char* name)
{
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    QList<Address> out;
    if (!raw)
        return out;
    QByteArray unfolded(raw);
    unfolded.replace("\r", "").replace("\n", "");
    for (Address a : parseAddressList(QString::fromUtf8(unfolded))) {
        if (!a.address.contains(QLatin1Char('@')))
            continue;
        a.name = gmime::decodeHeaderText(a.name.toUtf8());
        out << a;
    }
    return out;
}

// A header's value as text; adjacent encoded-words lose nothing (see mergeableEncodedWords).
QString headerText(GMimeObject* object, const char* name)
{
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    return raw ? gmime::decodeHeaderText(raw) : QString();
}

// A raw header value made ready for GMime's parameter parser: unfolded, "B" words as "Q".
QByteArray rawParameters(GMimeObject* object, const char* name)
{
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!raw)
        return {};
    QByteArray value(raw);
    value.replace("\r", "").replace("\n", "");
    // A %00 in an RFC 2231 value would end the decoded name there: it is left out instead.
    static const QRegularExpression extended(QStringLiteral("\\*(?:\\d+\\*)?=([^;]*)"));
    QString text = QString::fromLatin1(value);
    qsizetype from = 0;
    for (QRegularExpressionMatch m = extended.match(text); m.hasMatch(); m = extended.match(text, from)) {
        QString v = m.captured(1);
        v.remove(QStringLiteral("%00"));
        text.replace(m.capturedStart(1), m.capturedLength(1), v);
        from = m.capturedStart(1) + v.size();
    }
    return gmime::mergeableEncodedWords(text.toLatin1().trimmed());
}

// The name a part offers for its file: Content-Disposition's "filename", else Content-Type's
// "name" (RFC 2231 continuations and RFC 2047 words decoded by GMime); empty when none.
QString fileNameOf(GMimeObject* object)
{
    const QByteArray disposition = rawParameters(object, "Content-Disposition");
    if (!disposition.isEmpty()) {
        Ref<GMimeContentDisposition> parsed(g_mime_content_disposition_parse(nullptr, disposition.constData()));
        const char* name = parsed ? g_mime_content_disposition_get_parameter(parsed.get(), "filename") : nullptr;
        if (name && *name)
            return QString::fromUtf8(name);
    }
    const QByteArray type = rawParameters(object, "Content-Type");
    if (!type.isEmpty()) {
        Ref<GMimeContentType> parsed(g_mime_content_type_parse(nullptr, type.constData()));
        const char* name = parsed ? g_mime_content_type_get_parameter(parsed.get(), "name") : nullptr;
        if (name && *name)
            return QString::fromUtf8(name);
    }
    return {};
}

// Where the memo holds only the beginning of a text.
QString cutNote(const QString& fileName)
{
    return QStringLiteral("Mətn çox uzun olduğundan burada yalnız əvvəli göstərilir. Tam mətn əlavə olunmuş \"%1\" faylındadır.")
        .arg(fileName);
}

// The closing line of a multipart, for the parts inside it while they are read.
class ClosingLine {
public:
    ClosingLine(QList<QByteArray>& lines, GMimeMultipart* multipart) : lines_(lines)
    {
        const char* boundary = g_mime_multipart_get_boundary(multipart);
        pushed_ = boundary && *boundary;
        if (pushed_)
            lines_ << "--" + QByteArray(boundary) + "--";
    }
    ~ClosingLine()
    {
        if (pushed_)
            lines_.removeLast();
    }
    ClosingLine(const ClosingLine&) = delete;
    ClosingLine& operator=(const ClosingLine&) = delete;

private:
    QList<QByteArray>& lines_;
    bool pushed_ = false;
};

// Whether a line of the stream begins with marker.
bool beginsLine(GMimeStream* stream, const QByteArray& marker)
{
    if (g_mime_stream_reset(stream) != 0)
        return false;
    const QByteArray needle = '\n' + marker;
    QByteArray text = "\n";  // the start is a line start
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = g_mime_stream_eos(stream) ? 0 : g_mime_stream_read(stream, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        text.append(buffer, n);
        if (text.contains(needle))
            return true;
        text = text.right(needle.size() - 1);
    }
}

// Of two Content-Type headers GMime reads the last. A multipart one whose boundary begins a line
// of the content is the one that makes sense of it (Python's email reads the first): the part
// parsed again under that header alone; null when there is no such header.
Ref<GMimeObject> retyped(GMimePart* part)
{
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(part));
    QList<QByteArray> types;
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const char* raw = g_mime_header_get_raw_value(header);
        if (raw && g_ascii_strcasecmp(g_mime_header_get_name(header), "Content-Type") == 0)
            types << QByteArray(raw).replace("\r", "").replace("\n", "").trimmed();
    }
    GMimeDataWrapper* content = types.size() > 1 ? g_mime_part_get_content(part) : nullptr;
    GMimeStream* source = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    for (qsizetype i = 0; source && i + 1 < types.size(); ++i) {
        Ref<GMimeContentType> type(g_mime_content_type_parse(nullptr, types[i].constData()));
        const char* boundary = type ? g_mime_content_type_get_parameter(type.get(), "boundary") : nullptr;
        if (!type || !g_mime_content_type_is_type(type.get(), "multipart", "*") || !boundary || !*boundary
            || !beginsLine(source, "--" + QByteArray(boundary)) || g_mime_stream_reset(source) != 0)
            continue;
        const QByteArray header = "Content-Type: " + types[i] + "\n\n";
        Ref<GMimeStream> head(g_mime_stream_mem_new_with_buffer(header.constData(), size_t(header.size())));
        Ref<GMimeStream> whole(g_mime_stream_cat_new());
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(whole.get()), head.get());
        g_mime_stream_cat_add_source(GMIME_STREAM_CAT(whole.get()), source);
        Ref<GMimeParser> parser(g_mime_parser_new_with_stream(whole.get()));
        return Ref<GMimeObject>(g_mime_parser_construct_part(parser.get(), nullptr));
    }
    return {};
}

enum class TextKind { None, Plain, Html };

// What a leaf part is for the memo. A text part the sender marked as an attachment is a file; so
// are text types that are data rather than reading (calendars, contact cards). A text part with
// a file name but no such mark is read (and offered as a file too), as mail programs show it.
TextKind textKind(GMimePart* part)
{
    if (!GMIME_IS_TEXT_PART(part) || g_mime_part_is_attachment(part))
        return TextKind::None;
    const QString type = contentTypeOf(GMIME_OBJECT(part));
    if (type == QLatin1String("text/html"))
        return TextKind::Html;
    static const QStringList data{"text/calendar",  "text/vcard",      "text/x-vcard",
                                  "text/directory", "text/csv",        "text/tab-separated-values",
                                  "text/xml",       "text/x-vcalendar"};
    return data.contains(type) ? TextKind::None : TextKind::Plain;
}

}  // namespace

void MessageReader::read(GMimeStream* stream, bool headerOnly, const std::function<bool()>& stop)
{
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message || (stop && stop()))
        return;  // nothing that looks like a message: the fields stay empty
    readHeaders(message.get(), headerOnly);
    if (headerOnly)
        return;
    GMimeObject* body = g_mime_message_get_mime_part(message.get());
    if (!body)
        return;
    const Ref<GMimeObject> again = GMIME_IS_PART(body) ? retyped(GMIME_PART(body)) : Ref<GMimeObject>();
    if (again) {
        walk(again.get(), 0);
    } else if (GMIME_IS_TEXT_PART(body) && textKind(GMIME_PART(body)) == TextKind::Plain) {
        readPlainBody(GMIME_PART(body));
        if (!fileNameOf(body).isEmpty())
            addAttachment(GMIME_PART(body));
    } else {
        walk(body, 0);
    }
    if (partsLeftOut_ > 0) {
        addNote((tailLeftOut_
                     ? QStringLiteral("Bu məktubun daha ən azı %1 hissəsi göstərilmir: bir məktubdan ən çox %2 hissə açılır.")
                     : QStringLiteral("Bu məktubun daha %1 hissəsi göstərilmir: bir məktubdan ən çox %2 hissə açılır."))
                    .arg(partsLeftOut_)
                    .arg(MaxMimeParts));
    }
}

void MessageReader::readHeaders(GMimeMessage* message, bool headerOnly)
{
    QString from = gmime::firstAddress(g_mime_message_get_from(message));
    if (from.isEmpty()) {
        const QList<Address> lenient = lenientAddresses(GMIME_OBJECT(message), "From");
        if (!lenient.isEmpty())
            from = lenient.first().address;
    }
    if (!from.isEmpty())
        m_.SetFrom(from);
    m_.subject_ = headerText(GMIME_OBJECT(message), "Subject");
    if (GDateTime* date = g_mime_message_get_date(message))
        m_.date_ = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date));
    if (headerOnly)
        return;
    const auto addresses = [message](GMimeAddressType type, const char* name) {
        QList<Address> parsed;
        appendAddresses(g_mime_message_get_addresses(message, type), parsed);
        QList<Address> lenient = lenientAddresses(GMIME_OBJECT(message), name);
        return lenient.size() > parsed.size() ? lenient : parsed;
    };
    m_.to_ = addresses(GMIME_ADDRESS_TYPE_TO, "To");
    m_.cc_ = addresses(GMIME_ADDRESS_TYPE_CC, "Cc");
}

void MessageReader::walk(GMimeObject* object, int depth)
{
    if (depth > MaxMimeDepth)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const ClosingLine closing(closingLines_, multipart);
        if (contentTypeOf(object) == QLatin1String("multipart/alternative")) {
            walkAlternative(multipart, depth);
            return;
        }
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            walk(g_mime_multipart_get_part(multipart, i), depth + 1);
    } else if (GMIME_IS_PART(object)) {
        if (const Ref<GMimeObject> again = retyped(GMIME_PART(object))) {
            walk(again.get(), depth + 1);
            return;
        }
        if (countPart())
            walkLeaf(GMIME_PART(object));
    } else if (GMIME_IS_MESSAGE_PART(object) && countPart()) {
        addMessageAttachment(GMIME_MESSAGE_PART(object));
    }
}

bool MessageReader::countPart()
{
    if (parts_ >= MaxMimeParts) {
        ++partsLeftOut_;
        return false;
    }
    ++parts_;
    return true;
}

void MessageReader::walkLeaf(GMimePart* part)
{
    switch (textKind(part)) {
    case TextKind::Plain:
    case TextKind::Html:
        if (addText(part, textKind(part) == TextKind::Html) && !fileNameOf(GMIME_OBJECT(part)).isEmpty())
            addAttachment(part);
        break;
    case TextKind::None:
        addAttachment(part);
        break;
    }
}

// The alternatives show one content: the plain text when there is one, else the HTML made
// readable, else the first alternative that holds either. The others give their files (inline
// pictures, a PDF among HTML pieces), in message order; their texts, calendars and the like are
// left out.
void MessageReader::walkAlternative(GMimeMultipart* alternative, int depth)
{
    const int count = g_mime_multipart_get_count(alternative);
    GMimeObject* plain = nullptr;
    GMimeObject* html = nullptr;
    GMimeObject* nested = nullptr;
    for (int i = 0; i < count; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(alternative, i);
        if (GMIME_IS_MULTIPART(child)) {
            nested = nested ? nested : child;
        } else if (GMIME_IS_PART(child) && textKind(GMIME_PART(child)) == TextKind::Plain) {
            plain = plain ? plain : child;
        } else if (GMIME_IS_PART(child) && textKind(GMIME_PART(child)) == TextKind::Html) {
            html = html ? html : child;
        }
    }
    GMimeObject* shown = plain ? plain : html ? html : nested;
    for (int i = 0; i < count; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(alternative, i);
        if (child == shown)
            walk(child, depth + 1);
        else
            addFilesOf(child, depth + 1);
    }
}

void MessageReader::addFilesOf(GMimeObject* object, int depth)
{
    if (depth > MaxMimeDepth)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const ClosingLine closing(closingLines_, multipart);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            addFilesOf(g_mime_multipart_get_part(multipart, i), depth + 1);
    } else if (GMIME_IS_PART(object)) {
        GMimePart* part = GMIME_PART(object);
        const bool text = contentTypeOf(object).startsWith(QLatin1String("text/")) && !g_mime_part_is_attachment(part);
        if (!text && countPart())
            addAttachment(part);
    } else if (GMIME_IS_MESSAGE_PART(object) && countPart()) {
        addMessageAttachment(GMIME_MESSAGE_PART(object));
    }
}

void MessageReader::addNote(const QString& note)
{
    MessagePart part;
    part.kind = MessagePart::Kind::Text;
    part.lines = QStringList{note};
    m_.parts_ << part;
}

// False when the part went to the files instead: whole when it is too big to hold as lines, or
// besides its text when the HTML passed the parser's bounds (the text stops at the cut; the
// whole part can still be saved).
bool MessageReader::addText(GMimePart* part, bool html)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    GMimeStream* source = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (source && g_mime_stream_length(source) > MaxTextPartBytes) {
        addAttachment(part, html ? QStringLiteral("message.html") : QStringLiteral("message.txt"));
        addNote(QStringLiteral("Mətn çox uzun olduğundan burada göstərilmir: o, əlavə olunmuş \"%1\" faylındadır.")
                    .arg(m_.parts_.last().fileName));
        return false;
    }
    Ref<GMimeStream> mem(g_mime_stream_mem_new());
    if (!gmime::writeDecoded(content, mem.get(), {closingLines_, true}))
        throw MailError(QStringLiteral("Unable to decode a part of the message."));
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    const QString text = gmime::toUnicode(raw, charset);
    MessagePart textPart;
    textPart.kind = MessagePart::Kind::Text;
    bool cut = false;
    textPart.lines = splitLines(html ? htmlToText(text, &cut) : text);
    m_.parts_ << textPart;
    if (cut) {
        addAttachment(part, QStringLiteral("message.html"));
        addNote(cutNote(m_.parts_.last().fileName));
    }
    return !cut;
}

void MessageReader::addAttachment(GMimePart* part, const QString& unnamed)
{
    MessagePart attachment;
    attachment.kind = MessagePart::Kind::Attachment;
    const QString name = fileNameOf(GMIME_OBJECT(part));
    attachment.fileName = name.isEmpty() && !unnamed.isEmpty() ? unnamed : plainFileName(name);
    attachment.contentType = contentTypeOf(GMIME_OBJECT(part));
    attachment.ownedContent = decodeToTempFile(g_mime_part_get_content(part), closingLines_);
    attachment.contentPath = attachment.ownedContent->path();
    m_.parts_ << attachment;
}

void MessageReader::addMessageAttachment(GMimeMessagePart* part)
{
    MessagePart attachment;
    attachment.kind = MessagePart::Kind::Attachment;
    GMimeMessage* inner = g_mime_message_part_get_message(part);
    QString name = fileNameOf(GMIME_OBJECT(part));
    if (name.isEmpty() && inner) {
        const QString subject = headerText(GMIME_OBJECT(inner), "Subject");
        if (!subject.isEmpty())
            name = subject + QStringLiteral(".eml");
    }
    attachment.fileName = name.isEmpty() ? QStringLiteral("message.eml") : plainFileName(name);
    attachment.contentType = contentTypeOf(GMIME_OBJECT(part));
    TempFile file = createTempFile();
    attachment.ownedContent = file.owner;
    attachment.contentPath = file.owner->path();
    Ref<GMimeStream> out(g_mime_stream_fs_new(file.fd));
    if (inner && g_mime_object_write_to_stream(GMIME_OBJECT(inner), gmime::wireFormat(), out.get()) < 0)
        throw MailError(QStringLiteral("Unable to write an attachment to a temporary file."));
    if (g_mime_stream_flush(out.get()) != 0)
        throw MailError(QStringLiteral("Unable to write an attachment to a temporary file."));
    m_.parts_ << attachment;
}

// A plain message: its text is the Body, and uuencoded files inside it become attachments.
// The decoded text goes through a temporary file so a large uuencoded file is never held whole;
// lines are read in bounded pieces. Text beyond MaxTextPartBytes stays out of the Body: the
// whole text is then kept as an attachment instead, as for a big MIME text part.
void MessageReader::readPlainBody(GMimePart* part)
{
    constexpr qint64 MaxPiece = 64 * 1024;
    TempFile decodedFile = createTempFile();
    {
        Ref<GMimeStream> out(g_mime_stream_fs_new(decodedFile.fd));
        GMimeDataWrapper* content = g_mime_part_get_content(part);
        if (!gmime::writeDecoded(content, out.get(), {{}, true}) || g_mime_stream_flush(out.get()) != 0)
            throw MailError(QStringLiteral("Unable to decode the message."));
    }
    QFile decoded(decodedFile.owner->path());
    if (!decoded.open(QIODevice::ReadOnly))
        throw MailError(QStringLiteral("Unable to decode the message."));

    QByteArray text;
    bool textCut = false;
    QByteArray line;
    bool lineStart = true;  // the piece just read begins a line
    bool nextStart = true;
    const auto readLine = [&]() {
        line = decoded.readLine(MaxPiece);
        lineStart = nextStart;
        nextStart = line.endsWith('\n') || decoded.atEnd();
        return !line.isEmpty();
    };
    const auto stripped = [](QByteArray l) {
        while (l.endsWith('\n') || l.endsWith('\r'))
            l.chop(1);
        return l;
    };
    const auto addText = [&]() {
        if (!textCut && text.size() + line.size() > MaxTextPartBytes)
            textCut = true;
        if (!textCut)
            text += line;
    };
    while (readLine()) {
        QByteArray name;
        if (!lineStart || !nextStart || !uu::isBegin(stripped(line), name) || parts_ >= MaxMimeParts) {
            addText();
            continue;
        }
        ++parts_;
        TempFile file = createTempFile();
        QFile out;
        if (!out.open(file.fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
            throw MailError(QStringLiteral("Unable to write an attachment to a temporary file."));
        // The block ends at "end", or where its lines stop being uuencoded data (a sender that
        // left out "end"): that line and what follows are text again. A zero-length data line
        // (or an empty line, its blank stripped on the way) closes the data; only "end" may follow.
        QByteArray bytes;
        bool closed = false;
        QList<QByteArray> heldBack;  // lines read past the data that are text after all
        while (readLine()) {
            const QByteArray data = stripped(line);
            if (lineStart && data == "end") {
                heldBack.clear();
                break;
            }
            if (lineStart && nextStart && data.isEmpty() && !closed) {
                closed = true;
                heldBack << line;
                continue;
            }
            bytes.clear();
            if (closed || !lineStart || !nextStart || !uu::decodeLine(data, bytes)) {
                heldBack << line;
                break;
            }
            closed = bytes.isEmpty();
            if (out.write(bytes) != bytes.size())
                throw MailError(QStringLiteral("Unable to write an attachment to a temporary file."));
        }
        if (!out.flush())
            throw MailError(QStringLiteral("Unable to write an attachment to a temporary file."));
        MessagePart attachment;
        attachment.kind = MessagePart::Kind::Attachment;
        attachment.fileName = plainFileName(QString::fromUtf8(name.trimmed()));
        attachment.contentType = QStringLiteral("application/octet-stream");
        attachment.ownedContent = file.owner;
        attachment.contentPath = file.owner->path();
        m_.parts_ << attachment;
        for (const QByteArray& held : std::as_const(heldBack)) {
            line = held;
            addText();
        }
    }
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    m_.body_ = splitLines(gmime::toUnicode(text, charset));
    if (textCut) {
        MessagePart whole;
        whole.kind = MessagePart::Kind::Attachment;
        whole.fileName = QStringLiteral("message.txt");
        whole.contentType = QStringLiteral("text/plain");
        whole.ownedContent = decodedFile.owner;
        whole.contentPath = decodedFile.owner->path();
        m_.parts_ << whole;
        addNote(cutNote(whole.fileName));
    }
}

}  // namespace zarvo::mail
