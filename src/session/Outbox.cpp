/*
 * Sends a message in a fixed order of settings, connect and message; send() neither looks for nor
 * closes an open connection, so closeEarlierConnection() has to finish first.
 */
#include "session/Outbox.h"

#include "session/Account.h"

namespace zarvo::session {

Outbox::Outbox(Account& account) : account_(account) {}

QCoro::Task<> Outbox::closeEarlierConnection()
{
    if (smtp_.IsConnected())
        co_await smtp_.Disconnect();
}

QCoro::Task<> Outbox::send(mail::MailMessage& message)
{
    smtp_.setSettings(account_.smtpServer());
    co_await smtp_.Connect();
    co_await smtp_.SendMessage(message);
}

QCoro::Task<bool> Outbox::sayGoodbye() { co_return co_await smtp_.DisconnectQuietly(); }

}  // namespace zarvo::session
