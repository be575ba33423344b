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

}  // namespace zarvo::mail
