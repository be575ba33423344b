#include "session/Account.h"

#include "keyring/PasswordVault.h"
#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"

#include <vector>

namespace zarvo::session {

namespace keys = store::keys;

namespace {

mail::ServerSettings serverFor(const Account& account, quint16 port, const QString& tlsName)
{
    const portal::Endpoints& portal = portal::endpoints();
    mail::ServerSettings server;
    server.host = portal.mailHost;
    server.port = port;
    server.username = account.loginName();
    server.password = account.password;
    // A misspelt build option must not end in clear text.
    server.tls = {mail::tlsModeFromName(tlsName).value_or(mail::TlsMode::Required), portal.caFile};
    return server;
}

}  // namespace

QByteArray loginName(const QByteArray& user, const QByteArray& domain) { return user + '+' + domain; }

Account Account::typed(const QString& userName, const QByteArray& password, bool remembered)
{
    return Account{userName, addressOf(userName), password, remembered};
}

Account Account::read(const std::filesystem::path& settings)
{
    const store::IniFile ini(settings);
    Account account;
    account.userName = QString::fromStdString(ini.ReadString(keys::MainSection, keys::Username));
    account.address = QString::fromStdString(ini.ReadString(keys::MainSection, keys::Mail));
    account.remembered = ini.ReadString(keys::MainSection, keys::Remember) == "1";
    // The keyring's password wins over a "Parol" left from before it (moved at the next sign-in).
    if (!account.userName.isEmpty()) {
        keyring::PasswordVault::Found kept = keyring::PasswordVault::read(QString::fromUtf8(account.loginName()));
        if (kept.outcome == keyring::PasswordVault::Outcome::Done) {
            account.password = std::move(kept.password);
            return account;
        }
    }
    std::string decoded = store::UnscramblePassword(ini.ReadBytes(keys::MainSection, keys::Parol));
    account.password = QByteArray::fromStdString(decoded);
    store::wipe(decoded);
    return account;
}

void Account::refresh(const std::filesystem::path& settings)
{
    Account stored = read(settings);
    // Not remembered, the password signed in with lives in memory only.
    if (stored.password.isEmpty() && stored.userName == userName)
        stored.password = password;
    *this = std::move(stored);
}

void Account::save(const std::filesystem::path& settings) const
{
    // Where a keyring answers, it keeps a remembered password and the file none; else the file
    // keeps it scrambled, remembered or not, as it always has.
    const QString key = QString::fromUtf8(loginName());
    keyring::PasswordVault::Outcome kept = keyring::PasswordVault::Outcome::Unavailable;
    if (remembered) {
        kept = keyring::PasswordVault::write(key, password);
    } else {
        keyring::PasswordVault::remove(key);
        kept = keyring::PasswordVault::probe();
    }
    const bool inFile = kept == keyring::PasswordVault::Outcome::Unavailable;
    // One change of the file: a crash never leaves one account's name with another's password
    // (a password the keyring keeps is read from there, before any "Parol" of the file).
    const std::string user = userName.toStdString();
    std::string plain = inFile ? password.toStdString() : std::string();
    const std::string scrambled = inFile ? store::ScramblePassword(plain) : std::string();
    store::wipe(plain);
    const std::string mail = address.toStdString();
    std::vector<store::IniFile::Entry> account{
        {keys::Username, user}, {keys::Mail, mail}, {keys::Remember, remembered ? "1" : "0"}};
    if (inFile)
        account.insert(account.begin() + 1, {keys::Parol, scrambled, true});
    store::IniFile ini(settings);
    ini.WriteStrings(keys::MainSection, account);
    if (!inFile)
        ini.DeleteKey(keys::MainSection, keys::Parol);
}

QByteArray Account::loginName() const { return session::loginName(userName.toUtf8(), portal::endpoints().mailDomain.toUtf8()); }

QString Account::addressOf(const QString& userName) { return userName + QLatin1Char('@') + portal::endpoints().mailDomain; }

mail::ServerSettings Account::pop3Server() const
{
    return serverFor(*this, portal::endpoints().pop3Port, portal::endpoints().pop3Tls);
}

mail::ServerSettings Account::smtpServer() const
{
    return serverFor(*this, portal::endpoints().smtpPort, portal::endpoints().smtpTls);
}

}  // namespace zarvo::session
