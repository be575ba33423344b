#pragma once

#include "mail/ServerSettings.h"

#include <QByteArray>
#include <QString>
#include <filesystem>

namespace zarvo::session {

// user + "+" + domain: the login name both mail servers of the portal expect.
QByteArray loginName(const QByteArray& user, const QByteArray& domain);

// The portal account as the program knows it: what the login panel signs in with, what the
// settings file keeps of it ("[Zarvo]": "Username", the scrambled "Parol", "Mail",
// "Yadda saxla"), and the one place where mail clients get their server and credentials.
class Account {
public:
    QString userName;     // as typed, without the domain
    QString address;      // the From address of what is sent ("Mail")
    QByteArray password;  // in clear; scrambled only in the file
    bool remembered = false;

    // The account typed into the login panel; its address is the user's at the portal.
    static Account typed(const QString& userName, const QByteArray& password, bool remembered);
    // The account the settings file holds; each field empty (or not remembered) where the file
    // or its key is missing.
    static Account read(const std::filesystem::path& settings);
    // Writes the four keys (the password scrambled) one after the other; throws where the file
    // refuses a write, leaving the keys written before it.
    void save(const std::filesystem::path& settings) const;

    // userName + "+" + the portal's mail domain.
    QByteArray loginName() const;
    // userName + "@" + the portal's mail domain.
    static QString addressOf(const QString& userName);

    // The portal's POP3 or SMTP server (its encryption from the build) with this account's login.
    mail::ServerSettings pop3Server() const;
    mail::ServerSettings smtpServer() const;
};

}  // namespace zarvo::session
