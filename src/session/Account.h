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
    QByteArray password;  // in clear; in the keyring, or scrambled in the file
    bool remembered = false;

    // The account typed into the login panel; its address is the user's at the portal.
    static Account typed(const QString& userName, const QByteArray& password, bool remembered);
    // The account the settings file holds, its password from the desktop's keyring where that
    // keeps one, else the file's "Parol"; each field empty (or not remembered) where the file or
    // its key is missing. Waits for the keyring a couple of seconds at most (PasswordVault).
    static Account read(const std::filesystem::path& settings);
    // The same, but a password that neither keeps (not remembered, with a keyring) stays the one
    // in memory for the same user: this run's.
    void refresh(const std::filesystem::path& settings);
    // Writes the account in one atomic change of the file, leaving it as it was where the file
    // refuses it (and throwing). Where a keyring answers, a remembered password goes there and one
    // not remembered is taken out of it; the file then holds no "Parol". Where none answers,
    // "Parol" holds the password scrambled, remembered or not, as it always has.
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
