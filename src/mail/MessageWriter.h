#pragma once

#include <QByteArray>
#include <QDateTime>
#include <memory>

namespace zarvo::mail {

class MailMessage;

// Produces a message as it goes on the wire, piece by piece, so an attachment is read and
// encoded while it is sent and never sits whole in memory.
//
// Construction settles the message's automatic encoding (MIME when it holds parts, plain text
// otherwise), turns Body into a text part where MIME wants one, checks every header value and
// address for CR, LF and NUL, and opens every attachment file: each of these fails with
// MailError before a byte is produced.
class MessageWriter {
public:
    static constexpr qint64 ChunkSize = 64 * 1024;

    explicit MessageWriter(MailMessage& message, const QDateTime& now = QDateTime::currentDateTime());
    ~MessageWriter();
    MessageWriter(const MessageWriter&) = delete;
    MessageWriter& operator=(const MessageWriter&) = delete;

    // The next piece of the message (CRLF line ends, about ChunkSize bytes at most); an empty
    // array once the message is complete. Throws MailError when an attachment cannot be read.
    QByteArray next();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zarvo::mail
