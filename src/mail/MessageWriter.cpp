/*
 * Turns a message into a queue of segments and hands them out as wire bytes on demand. The
 * constructor checks the values, settles the encoding, opens the files, has GMime render headers
 * and text parts, and queues everything in sending order. next() then drains that queue from the
 * front, encoding file contents a batch at a time. Those contents never pass through GMime, so the
 * boundaries and uuencode frames around them are written by hand. The constructor also changes the
 * message it is given: it stores the settled encoding and may prepend the body as a text part.
 */
#include "mail/MessageWriter.h"

#include "mail/GMimeSupport.h"
#include "mail/LineBreaks.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Uuencode.h"

#include <QFile>
#include <deque>

namespace zarvo::mail {

using gmime::CString;
using gmime::Ref;

namespace {

// One stretch of output: bytes is used by the Bytes type, file by the other two. The shared
// pointer keeps the file open after the constructor's own list is gone, until next() pops the
// segment.
struct Segment {
    enum class Type { Bytes, Base64File, UuFile };
    Type type = Type::Bytes;
    QByteArray bytes;
    std::shared_ptr<QFile> file;
};

// Angle brackets are refused in the address, which itself stands between them in a header, but
// allowed in the display name.
void checkAddresses(const QList<Address>& list)
{
    for (const Address& a : list) {
        if (breaksLine(a.address) || a.address.contains(QLatin1Char('<')) || a.address.contains(QLatin1Char('>')))
            throw MailError(QStringLiteral("An address contains a line break or another character that is not allowed."));
        if (breaksLine(a.name))
            throw MailError(
                QStringLiteral("A name in an address contains a line break or another character that is not allowed."));
    }
}

// An empty list counts as blank, and so do lines of nothing but whitespace.
bool isBlank(const QStringList& lines)
{
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            return false;
    }
    return true;
}

// The lines as one text with "\n" line ends; line breaks inside a line become line ends.
QByteArray joinLines(const QStringList& lines)
{
    QString text;
    for (const QString& line : lines) {
        QString l = line;
        l.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text += l + QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Existing CRLF pairs are reduced to LF first; otherwise "a\r\n" would come out as "a\r\r\n".
QByteArray toCrlf(const QByteArray& lf)
{
    QByteArray out = lf;
    return out.replace("\r\n", "\n").replace("\n", "\r\n");
}

// Takes ownership of a string allocated by GMime: the bytes are copied and the original is
// released on return.
QByteArray toByteArray(char* s)
{
    CString owned(s);
    return QByteArray(owned.get());
}

bool isAscii(const QByteArray& bytes)
{
    for (char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

// The caller owns the returned part. With allow8bit the text stays as it is and is only labelled
// 7bit or 8bit; without it GMime picks an encoding that fits a 7-bit channel.
GMimeTextPart* newTextPart(const QByteArray& utf8, bool allow8bit)
{
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(part, utf8.constData());
    g_mime_text_part_set_charset(part, "utf-8");
    const GMimeContentEncoding encoding =
        allow8bit ? (isAscii(utf8) ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_8BIT)
                  : g_mime_part_get_best_content_encoding(GMIME_PART(part), GMIME_ENCODING_CONSTRAINT_7BIT);
    g_mime_part_set_content_encoding(GMIME_PART(part), encoding);
    return part;
}

// GMime picks the smallest charset that fits an encoded word or parameter ("görüş" becomes
// iso-8859-2); today's mail programs expect UTF-8, so UTF-8 it is, always.
void paramsInUtf8(GMimeParamList* params)
{
    for (int i = 0; params && i < g_mime_param_list_length(params); ++i)
        g_mime_param_set_charset(g_mime_param_list_get_parameter_at(params, i), "UTF-8");
}

void addMailbox(GMimeMessage* message, GMimeAddressType type, const Address& a)
{
    InternetAddress* mailbox =
        internet_address_mailbox_new(a.name.isEmpty() ? nullptr : a.name.toUtf8().constData(), a.address.toUtf8().constData());
    internet_address_set_charset(mailbox, "UTF-8");
    // The list takes its own reference to the mailbox, so the one from its creation is dropped
    // right after.
    internet_address_list_add(g_mime_message_get_addresses(message, type), mailbox);
    g_object_unref(mailbox);
}

}  // namespace

struct MessageWriter::Impl {
    std::deque<Segment> segments;
    // Counts only for a Bytes segment and goes back to 0 when that segment is popped, so the next
    // one starts at its beginning.
    qsizetype offset = 0;  // into the front Bytes segment

    void bytes(const QByteArray& b)
    {
        if (!b.isEmpty())
            segments.push_back(Segment{Segment::Type::Bytes, b, nullptr});
    }
};

MessageWriter::MessageWriter(MailMessage& m, const QDateTime& now) : d(std::make_unique<Impl>())
{
    gmime::ensureInitialised();

    // Nothing from outside may split a header or a protocol line.
    if (breaksLine(m.From()) || m.From().contains(QLatin1Char('<')) || m.From().contains(QLatin1Char('>')))
        throw MailError(QStringLiteral("The sender address contains a line break or another character that is not allowed."));
    checkAddresses(m.to_);
    checkAddresses(m.cc_);
    // Bcc recipients are checked like the others, but no header is written for them below.
    checkAddresses(m.bcc_);
    if (breaksLine(m.subject_))
        throw MailError(QStringLiteral("The subject contains a line break or another character that is not allowed."));

    // Decided before the body can become a part: a message with a body and no parts goes out as
    // plain text.
    if (m.encoding_ == MailMessage::Encoding::Automatic)
        m.encoding_ = m.parts_.isEmpty() ? MailMessage::Encoding::Plain : MailMessage::Encoding::Mime;
    const bool mime = m.encoding_ == MailMessage::Encoding::Mime;

    bool hasText = false;
    for (const MessagePart& part : std::as_const(m.parts_))
        hasText = hasText || part.kind == MessagePart::Kind::Text;
    QByteArray prologue;
    // A body next to existing text parts goes before the first boundary; without any text part it
    // becomes the first part, ahead of the attachments. A blank body is left out of a MIME
    // message.
    if (mime && !isBlank(m.body_)) {
        if (hasText)
            prologue = toCrlf(joinLines(m.body_));  // where mail readers do not show it
        else
            m.parts_.prepend(MessagePart{MessagePart::Kind::Text, m.body_, {}, {}, {}, {}});
    }

    // Open every attachment now, so a missing file fails before anything is sent.
    std::vector<std::shared_ptr<QFile>> files;
    for (const MessagePart& part : std::as_const(m.parts_)) {
        if (part.kind != MessagePart::Kind::Attachment)
            continue;
        if (breaksLine(part.fileName))
            throw MailError(
                QStringLiteral("An attachment's file name contains a line break or another character that is not allowed."));
        auto file = std::make_shared<QFile>(part.contentPath);
        if (!file->open(QIODevice::ReadOnly))
            throw MailError(QStringLiteral("Unable to read the attached file \"%1\".").arg(part.fileName));
        files.push_back(file);
    }

    Ref<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, m.From().toUtf8().constData());
    for (const Address& a : std::as_const(m.to_))
        addMailbox(message.get(), GMIME_ADDRESS_TYPE_TO, a);
    for (const Address& a : std::as_const(m.cc_))
        addMailbox(message.get(), GMIME_ADDRESS_TYPE_CC, a);
    g_mime_message_set_subject(message.get(), m.subject_.toUtf8().constData(), "utf-8");
    GDateTime* date = g_date_time_new_from_unix_local(now.toSecsSinceEpoch());
    g_mime_message_set_date(message.get(), date);
    g_date_time_unref(date);
    // Whatever follows the last "@". A domain without a dot, such as "localhost", is replaced by
    // the fixed fallback.
    const QString domain = m.From().section(QLatin1Char('@'), -1);
    CString id(
        g_mime_utils_generate_message_id(domain.contains(QLatin1Char('.')) ? domain.toUtf8().constData() : "zarvo.localhost"));
    g_mime_message_set_message_id(message.get(), id.get());

    GMimeFormatOptions* format = gmime::wireFormat();
    if (!mime) {
        // Plain text: the Body lines, then each attachment uuencoded after them. The body stays
        // 8-bit when files follow: quoted-printable would mangle the uuencoded lines ("=").
        const bool withFiles = !files.empty();
        Ref<GMimeTextPart> text(newTextPart(joinLines(m.body_), withFiles));
        // An ASCII body is labelled 7bit, yet a file name with other characters puts 8-bit bytes
        // into the "begin" line, so the label has to be raised before the headers are rendered.
        for (const MessagePart& part : std::as_const(m.parts_)) {
            if (part.kind == MessagePart::Kind::Attachment && !isAscii(part.fileName.toUtf8()))
                g_mime_part_set_content_encoding(GMIME_PART(text.get()), GMIME_CONTENT_ENCODING_8BIT);  // "begin 644 şəkil"
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(text.get()));
        // Without files GMime renders the whole message, encoded body included. With files it
        // gives the headers only, and the body follows unencoded, which matches its 7bit or 8bit
        // label.
        if (!withFiles) {
            d->bytes(toByteArray(g_mime_object_to_string(GMIME_OBJECT(message.get()), format)));
            return;
        }
        d->bytes(toByteArray(g_mime_object_get_headers(GMIME_OBJECT(message.get()), format)) + "\r\n");
        d->bytes(toCrlf(joinLines(m.body_)));
        size_t next = 0;
        for (const MessagePart& part : std::as_const(m.parts_)) {
            if (part.kind != MessagePart::Kind::Attachment)
                continue;
            d->bytes("begin 644 " + part.fileName.toUtf8() + "\r\n");
            d->segments.push_back(Segment{Segment::Type::UuFile, {}, files[next++]});
            // The backquote line is a uuencoded line of length zero, which ends the data before
            // "end".
            d->bytes("`\r\nend\r\n");
        }
        return;
    }

    Ref<GMimeMultipart> multipart(g_mime_multipart_new_with_subtype("mixed"));
    // A null boundary makes GMime generate one. The multipart stays empty and serves only to
    // render the headers, so the delimiters written below must use this same boundary.
    g_mime_multipart_set_boundary(multipart.get(), nullptr);
    const QByteArray boundary = QByteArray("--") + g_mime_multipart_get_boundary(multipart.get());
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(multipart.get()));
    d->bytes(toByteArray(g_mime_object_get_headers(GMIME_OBJECT(message.get()), format)) + "\r\n");
    d->bytes(prologue);
    size_t next = 0;
    for (const MessagePart& part : std::as_const(m.parts_)) {
        d->bytes(boundary + "\r\n");
        if (part.kind == MessagePart::Kind::Text) {
            Ref<GMimeTextPart> text(newTextPart(joinLines(part.lines), false));
            d->bytes(toByteArray(g_mime_object_to_string(GMIME_OBJECT(text.get()), format)));
        } else {
            Ref<GMimePart> file(g_mime_part_new_with_type("application", "octet-stream"));
            g_mime_object_set_disposition(GMIME_OBJECT(file.get()), "attachment");
            g_mime_part_set_filename(file.get(), part.fileName.toUtf8().constData());
            // The file name is stored twice, as "name" in the content type and "filename" in the
            // disposition, so both lists are converted, and only after the name is set.
            paramsInUtf8(g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(file.get()))));
            paramsInUtf8(
                g_mime_content_disposition_get_parameters(g_mime_object_get_content_disposition(GMIME_OBJECT(file.get()))));
            g_mime_part_set_content_encoding(file.get(), GMIME_CONTENT_ENCODING_BASE64);
            d->bytes(toByteArray(g_mime_object_get_headers(GMIME_OBJECT(file.get()), format)) + "\r\n");
            d->segments.push_back(Segment{Segment::Type::Base64File, {}, files[next++]});
        }
        // This line break belongs to the delimiter that follows, so the line end of the part's own
        // text is kept.
        d->bytes("\r\n");
    }
    d->bytes(boundary + "--\r\n");
}

MessageWriter::~MessageWriter() = default;

// Loops until it has something to return, because an empty piece would mean the end. Spent
// segments and empty files are therefore popped and passed over.
QByteArray MessageWriter::next()
{
    while (!d->segments.empty()) {
        Segment& s = d->segments.front();
        if (s.type == Segment::Type::Bytes) {
            if (d->offset < s.bytes.size()) {
                const QByteArray piece = s.bytes.mid(d->offset, ChunkSize);
                d->offset += piece.size();
                return piece;
            }
            d->offset = 0;
            d->segments.pop_front();
            continue;
        }
        const bool base64 = s.type == Segment::Type::Base64File;
        // Whole lines per read: 57 bytes make a 76-character base64 line, 45 a uuencoded one.
        const int perLine = base64 ? 57 : uu::BytesPerLine;
        // ChunkSize / 80 is 819 lines: 46683 bytes for base64, which become 819 lines of 78 bytes
        // with CRLF, 63882 in all and still under ChunkSize.
        const QByteArray data = s.file->read(qint64(perLine) * (ChunkSize / 80));
        if (data.isEmpty()) {
            // An empty read means either the end of the file or a failure; only the error state
            // tells them apart.
            if (s.file->error() != QFileDevice::NoError)
                throw MailError(QStringLiteral("Unable to read an attached file."));
            d->segments.pop_front();
            continue;
        }
        QByteArray out;
        out.reserve(data.size() * 4 / 3 + data.size() / perLine * 3 + 8);
        // Only the last line can be shorter: 100 bytes left for base64 give lines of 57 and 43. As
        // 57 is a multiple of 3, no padding appears before the end.
        for (qsizetype i = 0; i < data.size(); i += perLine) {
            const qsizetype n = std::min<qsizetype>(perLine, data.size() - i);
            out += base64 ? data.mid(i, n).toBase64() : uu::encodeLine(data.constData() + i, int(n));
            out += "\r\n";
        }
        return out;
    }
    return {};
}

}  // namespace zarvo::mail
