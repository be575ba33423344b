#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <optional>

// Reading what POP3 and SMTP servers say, as plain functions of the bytes: no connection, no
// state. The clients call them; each has a table test of its own.
namespace zarvo::mail {

// One line of an SMTP reply: "250-text" (more lines follow) or "250 text" / "250" (the last).
struct SmtpReplyLine {
    int code = 0;
    bool last = true;
    QByteArray text;  // after the code and its separator
};

// Nothing when the line does not start with three digits followed by " ", "-" or its end.
std::optional<SmtpReplyLine> parseSmtpReplyLine(const QByteArray& line);

// The names of a POP3 CAPA listing (the lines of the block), upper-cased, arguments dropped:
// "SASL PLAIN\r\nstls\r\n" -> SASL, STLS.
QList<QByteArray> parsePop3Capabilities(const QByteArray& block);

// The LOGIN-DELAY of a POP3 CAPA listing (RFC 2449): the seconds the server wants between two
// logins, and whether it names the user's own value after login ("LOGIN-DELAY 900 USER").
// Nothing when the listing has no such line or its number is not one of at least 0.
struct Pop3LoginDelay {
    int seconds = 0;
    bool perUser = false;
};
std::optional<Pop3LoginDelay> parsePop3LoginDelay(const QByteArray& block);

// Whether a POP3 refusal carries the RFC 2449 response code "[LOGIN-DELAY]": the login came too
// soon after the last one.
bool isLoginDelayRefusal(const QByteArray& text);

// Whether an SMTP server's EHLO lines (after the greeting line) name the extension keyword,
// in any case: "PIPELINING", "STARTTLS".
bool smtpOffers(const QList<QByteArray>& capabilities, const QByteArray& keyword);

// Whether an EHLO listing offers the AUTH mechanism: "AUTH LOGIN PLAIN", or the old
// "AUTH=LOGIN" form.
bool smtpOffersAuth(const QList<QByteArray>& capabilities, const QByteArray& mechanism);

// Every AUTH mechanism an EHLO listing offers, upper-cased, each once, in the order given; empty
// when it offers no AUTH.
QList<QByteArray> smtpAuthMechanisms(const QList<QByteArray>& capabilities);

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

// One line of a "LIST" listing, "n size": the message number and its size, -1 when the size is
// not a number (as parseListReply gives for "LIST n"); nullopt for a line without a number.
struct ListLine {
    int number = 0;
    qint64 size = -1;
};
std::optional<ListLine> parseListLine(const QByteArray& line);

// The lines of a listing's block one at a time, each without its "\n", never all at once, so
// that a listing of millions of lines stays small. The lines are views into the block, which
// must outlive them.
class BlockLines {
public:
    explicit BlockLines(const QByteArray& block) : block_(block) {}
    // The next line; nothing once the block is read.
    std::optional<QByteArray> next();

private:
    const QByteArray& block_;
    qsizetype pos_ = 0;
};

}  // namespace zarvo::mail
