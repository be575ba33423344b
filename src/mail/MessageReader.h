#pragma once

#include <QList>
#include <QString>
#include <functional>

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
// Text parts are held in memory as lines; a bigger one is kept as an attachment file instead.
inline constexpr qint64 MaxTextPartBytes = 16 * 1024 * 1024;

// Fills a MailMessage from a parsed message. Internal to MailMessage's load functions.
class MessageReader {
public:
    // tailLeftOut: the stream lacks the end of the message, so more parts may be left out than
    // the reader counts.
    explicit MessageReader(MailMessage& message, bool tailLeftOut = false) : m_(message), tailLeftOut_(tailLeftOut) {}
    // stop, when given, is asked once the message is parsed: true leaves the parts unread.
    void read(GMimeStream* stream, bool headerOnly, const std::function<bool()>& stop = {});

private:
    void readHeaders(GMimeMessage* message, bool headerOnly);
    void walk(GMimeObject* object, int depth);
    void walkAlternative(GMimeMultipart* alternative, int depth);
    // The files of an alternative that is not shown: its texts are the shown one's alternatives.
    void addFilesOf(GMimeObject* object, int depth);
    void walkLeaf(GMimePart* part);
    // False when the part is past MaxMimeParts (it is counted as left out).
    bool countPart();
    bool addText(GMimePart* part, bool html);
    // unnamed: the file name when the part gives none (else "attachment").
    void addAttachment(GMimePart* part, const QString& unnamed = {});
    void addMessageAttachment(GMimeMessagePart* part);
    void readPlainBody(GMimePart* part);
    void addNote(const QString& note);

    MailMessage& m_;
    int parts_ = 0;
    bool tailLeftOut_;
    int partsLeftOut_ = 0;            // past MaxMimeParts
    QList<QByteArray> closingLines_;  // "--boundary--" of each multipart around the walk
};

}  // namespace zarvo::mail
