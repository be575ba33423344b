#pragma once

#include <QByteArray>
#include <QList>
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

// Whether an SMTP server's EHLO lines (after the greeting line) name the extension keyword,
// in any case: "PIPELINING", "STARTTLS".
bool smtpOffers(const QList<QByteArray>& capabilities, const QByteArray& keyword);

// Whether an EHLO listing offers the AUTH mechanism: "AUTH LOGIN PLAIN", or the old
// "AUTH=LOGIN" form.
bool smtpOffersAuth(const QList<QByteArray>& capabilities, const QByteArray& mechanism);

}  // namespace zarvo::mail
