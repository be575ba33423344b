#pragma once

#include <QString>
#include <stdexcept>

namespace zarvo::mail {

// A failure of a mail operation. what() is UTF-8: the server's reply text for a refusal,
// or a clear description ("Connection closed.", "The server did not answer in time.").
// Never carries a password.
class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// A POP3 login the server refused because it came too soon after the last one (RFC 2449
// "[LOGIN-DELAY]"): nothing is wrong that a later try would not mend.
class LoginDelayError : public MailError {
public:
    using MailError::MailError;
};

// A reply longer than its bound allowed; the connection is closed.
class TooLargeError : public MailError {
public:
    using MailError::MailError;
};

// What a reply was to be written into refused it (a full disk); the reply was read to its end,
// so the connection goes on.
class StoreFailedError : public MailError {
public:
    using MailError::MailError;
};

}  // namespace zarvo::mail
