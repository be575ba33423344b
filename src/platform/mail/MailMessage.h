#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QIODevice;

namespace zarvo::mail {

struct Address {
    QString name;     // display name, may be empty
    QString address;  // local@domain
};

// One part of a message, in message order.
struct MessagePart {
    enum class Kind { Text, Attachment };
    Kind kind = Kind::Text;
    QStringList lines;        // Text: decoded lines
    QString fileName;         // Attachment: plain file name, never a folder, "..", or control chars
    QString contentType;      // Attachment: e.g. "application/pdf"
    QString contentPath;      // Attachment: file holding the content (source file, or a temp file)
    bool ownsContent = false; // a received attachment's temp file, deleted when the part goes
};

// The mail message: what a sending window fills and the reader shows. Text is UTF-8 QString.
class MailMessage {
public:
    MailMessage();
    ~MailMessage();
    MailMessage(const MailMessage&) = delete;
    MailMessage& operator=(const MailMessage&) = delete;

    QString From() const;  // the first sender's address
    void setFrom(const QString& address);
    QList<Address>& Recipients() { return to_; }
    const QList<Address>& Recipients() const { return to_; }
    QList<Address>& CCList() { return cc_; }
    QList<Address>& BccList() { return bcc_; }
    QString Subject() const { return subject_; }
    void setSubject(const QString& s) { subject_ = s; }
    QStringList Body() const { return body_; }
    void setBody(const QStringList& lines) { body_ = lines; }
    QDateTime Date() const { return date_; }
    void setDate(const QDateTime& d) { date_ = d; }
    const QList<MessagePart>& Parts() const { return parts_; }

    void ClearMessage();
    void SetRecipients(const QString& text);
    void AddAttachmentFile(const QString& path);
    // Copies the content to path; never overwrites: throws MailError("Error saving attachment.").
    void SaveAttachment(const MessagePart& part, const QString& path) const;

    // Decoding. The raw message (RFC 5322 bytes, CRLF or LF) is parsed from a file so a large
    // message never sits whole in memory. headerOnly fills From, Subject and Date only.
    void loadFromFile(const QString& path, bool headerOnly = false);
    void loadFromBytes(const QByteArray& raw, bool headerOnly = false);

    // Encoding: writes the message as it goes on the wire (before dot-stuffing), settling the
    // automatic encoding at the first call after ClearMessage. Streams attachments from their files.
    void writeTo(QIODevice& out);

private:
    QList<Address> from_;
    QList<Address> to_, cc_, bcc_;
    QString subject_;
    QStringList body_;
    QDateTime date_;
    QList<MessagePart> parts_;
    enum class Encoding { Automatic, Plain, Mime } encoding_ = Encoding::Automatic;
};

// "a@b, \"Name\" <c@d>; group: e@f;" -> addresses, as SetRecipients splits them.
QList<Address> parseAddressList(const QString& text);

}  // namespace zarvo::mail
