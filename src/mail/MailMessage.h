#pragma once

#include "mail/AddressList.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

class QIODevice;
typedef struct _GMimeStream GMimeStream;

namespace zarvo::mail {

class ArrivingFile;

// A file that is removed when the last part holding it goes.
class OwnedFile {
public:
    explicit OwnedFile(QString path) : path_(std::move(path)) {}
    ~OwnedFile();
    OwnedFile(const OwnedFile&) = delete;
    OwnedFile& operator=(const OwnedFile&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
};

// One part of a message, in message order.
struct MessagePart {
    enum class Kind { Text, Attachment };
    Kind kind = Kind::Text;
    QStringList lines;                              // Text: decoded lines
    QString fileName;                               // Attachment: plain file name, never a folder, "..", or control chars
    QString contentType;                            // Attachment: e.g. "application/pdf"
    QString contentPath;                            // Attachment: file holding the content (source file, or a temp file)
    std::shared_ptr<const OwnedFile> ownedContent;  // a received attachment's temp file

    bool ownsContent() const { return ownedContent != nullptr; }
};

// The mail message: what a sending window fills and the reader shows. Text is UTF-8 QString.
class MailMessage {
public:
    enum class Encoding { Automatic, Plain, Mime };

    MailMessage();
    ~MailMessage();
    MailMessage(const MailMessage&) = delete;
    MailMessage& operator=(const MailMessage&) = delete;

    QString From() const;  // the first sender's address; empty when there is none
    void SetFrom(const QString& address);
    QList<Address>& Recipients() { return to_; }
    const QList<Address>& Recipients() const { return to_; }
    QList<Address>& CCList() { return cc_; }
    const QList<Address>& CCList() const { return cc_; }
    QList<Address>& BccList() { return bcc_; }
    const QList<Address>& BccList() const { return bcc_; }
    QString Subject() const { return subject_; }
    void SetSubject(const QString& s) { subject_ = s; }
    QStringList Body() const { return body_; }
    void SetBody(const QStringList& lines) { body_ = lines; }
    QDateTime Date() const { return date_; }
    void SetDate(const QDateTime& d) { date_ = d; }
    const QList<MessagePart>& Parts() const { return parts_; }
    // The text a person reads: the Body, then every text part in message order, with a blank
    // line between them.
    QString ReadableText() const;
    Encoding ContentEncoding() const { return encoding_; }  // plain or MIME once written

    // Empties every field and part (received attachment files are deleted); the encoding goes
    // back to automatic.
    void ClearMessage();
    // Replaces the To list by the addresses of the text (see parseAddressList).
    void SetRecipients(const QString& text);
    // The content is read from the path when the message is sent.
    void AddAttachmentFile(const QString& path);
    void AddTextPart(const QStringList& lines);
    // Copies the content to path; never overwrites: throws MailError("Error saving attachment.").
    void SaveAttachment(const MessagePart& part, const QString& path) const;

    // Decoding: clears the message, then fills it. The raw message (RFC 5322 bytes, CRLF or LF)
    // is parsed from the file, so a large message never sits whole in memory; attachments are
    // decoded straight into temporary files. headerOnly fills From, Subject and Date only.
    void LoadFromFile(const QString& path, bool headerOnly = false);
    // As LoadFromFile, for a message file that is still being written (see ArrivingFile): the
    // parse runs while the bytes arrive. Returns when the file is complete and read; after an
    // abort the message is left empty.
    void LoadArrivingFile(const QString& path, ArrivingFile& arrival);
    // Moves every field and part of other into this message; other is left empty.
    void TakeFrom(MailMessage& other);
    void LoadFromBytes(const QByteArray& raw, bool headerOnly = false);

    // Encoding: writes the message as it goes on the wire (before dot-stuffing). See
    // MessageWriter for the chunked form that SmtpClient uses.
    void WriteTo(QIODevice& out);

private:
    // known: the ranges from messageRanges when already found.
    void loadRanges(const QString& path, bool headerOnly, const QList<QPair<qint64, qint64>>* known);
    // size: of the whole message.
    void readRanges(GMimeStream* whole, qint64 size, const QList<QPair<qint64, qint64>>& ranges, bool headerOnly);

    friend class MessageWriter;
    friend class MessageReader;

    QList<Address> from_;
    QList<Address> to_, cc_, bcc_;
    QString subject_;
    QStringList body_;
    QDateTime date_;
    QList<MessagePart> parts_;
    Encoding encoding_ = Encoding::Automatic;
};

}  // namespace zarvo::mail
