#pragma once

#include "mail/SmtpClient.h"

#include <QCoro/QCoroTask>

namespace zarvo::mail {
class MailMessage;
}

namespace zarvo::session {

class Account;

// A sending window's own SMTP session: its connection stays open after a send until the next
// send (or the program's end) closes it.
class Outbox {
public:
    explicit Outbox(Account& account);

    // For tests and tools only: the windows ask the outbox instead.
    mail::SmtpClient& client() { return smtp_; }

    // Closes what an earlier send left open, so the next send connects afresh. A connection
    // the server has hung up on meanwhile reads as closed already.
    QCoro::Task<> closeEarlierConnection();
    // Connects to the portal's SMTP server with the account's login and sends the message;
    // returns only once the server accepted it (SmtpClient::SendMessage), else throws.
    QCoro::Task<> send(mail::MailMessage& message);
    // The goodbye at the program's end: bounded, never fails; true when the server confirmed it.
    QCoro::Task<bool> sayGoodbye();
    // The program ends: a send in progress stops now, its connection dropped before the server
    // took the mail (SmtpClient::Abort).
    void abort() { smtp_.Abort(); }

private:
    Account& account_;
    mail::SmtpClient smtp_;
};

}  // namespace zarvo::session
