#pragma once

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
    explicit MessageReader(MailMessage& message) : m_(message) {}
    // stop, when given, is asked once the message is parsed: true leaves the parts unread.
    void read(GMimeStream* stream, bool headerOnly, const std::function<bool()>& stop = {});

private:
    void readHeaders(GMimeMessage* message, bool headerOnly);
    void walk(GMimeObject* object, int depth);
    void walkAlternative(GMimeMultipart* alternative, int depth);
    bool addText(GMimePart* part, bool html);
    // unnamed: the file name when the part gives none (else "attachment").
    void addAttachment(GMimePart* part, const QString& unnamed = {});
    void addMessageAttachment(GMimeMessagePart* part);
    void readPlainBody(GMimePart* part);

    MailMessage& m_;
    int parts_ = 0;
};

}  // namespace zarvo::mail
