#pragma once

#include "mail/MailError.h"
#include "support/Coro.h"
#include "support/ScriptedServer.h"

#include <QByteArray>
#include <QString>

namespace zarvo::test {

// Runs the task to its end and gives the text of the MailError it fails with, or "no failure".
// Any other exception reaches the test as it is.
template <typename T>
QString failureOf(QCoro::Task<T>&& task)
{
    try {
        wait(std::move(task));
    } catch (const mail::MailError& e) {
        return e.text();
    }
    return QStringLiteral("no failure");
}

// Points a POP3 or SMTP client at a server with the account it signs in with.
template <typename Client>
void aim(Client& client, const QString& host, quint16 port, const QByteArray& user, const QByteArray& password)
{
    client.setHost(host);
    client.setPort(port);
    client.setUsername(user);
    client.setPassword(password);
}

// One client in conversation with one scripted server on this machine: the test writes the
// server's side, runs the client and reads server.finish().
template <typename Client>
struct Conversation {
    ScriptedServer server;
    Client client;

    Conversation(const QByteArray& user, const QByteArray& password)
    {
        aim(client, QStringLiteral("127.0.0.1"), server.port(), user, password);
    }
};

}  // namespace zarvo::test
