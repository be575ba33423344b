#include "session/Account.h"

#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"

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
    account.password = QByteArray::fromStdString(store::UnscramblePassword(ini.ReadBytes(keys::MainSection, keys::Parol)));
    account.remembered = ini.ReadString(keys::MainSection, keys::Remember) == "1";
    return account;
}

void Account::save(const std::filesystem::path& settings) const
{
    // Every write opens and closes the file.
    store::IniFile ini(settings);
    ini.WriteString(keys::MainSection, keys::Username, userName.toStdString());
    ini.WriteBytes(keys::MainSection, keys::Parol, store::ScramblePassword(password.toStdString()));
    ini.WriteString(keys::MainSection, keys::Mail, address.toStdString());
    ini.WriteString(keys::MainSection, keys::Remember, remembered ? "1" : "0");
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
