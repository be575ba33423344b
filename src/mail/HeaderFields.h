#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zarvo::mail {

// What a row of the reader's list shows of a message's header.
struct HeaderFields {
    QString from;     // the first sender's address; empty when there is none
    QString subject;  // decoded
    QDateTime date;   // local time; invalid when the message has none
};

// The fields of a header block (a "TOP n 0" answer, or a whole message), exactly as
// MailMessage::LoadFromBytes(raw, true) gives them, at a fraction of the cost: an ordinary header
// is read by quickHeaderFields, anything else by the full parse.
HeaderFields headerFields(const QByteArray& raw);

// The fields of an ordinary header without building a message: the lines are split here and only
// From, Subject and Date go to GMime's decoders. nullopt for a header that is not ordinary (a NUL,
// a line that is neither a field nor its continuation, one of the three fields twice, a header
// without its blank line or over 256 KiB), which only the full parse reads as it must.
std::optional<HeaderFields> quickHeaderFields(const QByteArray& raw);

}  // namespace zarvo::mail
