#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

namespace zarvo::mail {

// Plain functions over the text of one reply, without a socket: the clients call them and
// they are tested as tables of their own.

// One line of a "UIDL" listing, "n id": the message number and its unique id; nullopt for a
// line that is not of that shape (a server's comment, an empty line).
struct UidlLine {
    int number = 0;
    QByteArray uid;
};
std::optional<UidlLine> parseUidlLine(const QByteArray& line);

// The text after "+OK " of "STAT": its first number, the messages in the mailbox; nullopt
// when that is not a number of at least 0.
std::optional<int> parseStatReply(const QByteArray& text);

// The text after "+OK " of "LIST n": its second number, the size in bytes; nullopt when that
// is not a number.
std::optional<qint64> parseListReply(const QByteArray& text);

}  // namespace zarvo::mail
