#include "mail/SmtpClient.h"

#include "mail/BusyGuard.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/MessageWriter.h"
#include "mail/ProtocolParsers.h"
#include "mail/SecretBytes.h"
#include "mail/Timeouts.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <exception>
#include <optional>

namespace zarvo::mail {

namespace {

// A reply longer than this is no SMTP server talking.
constexpr int MaxReplyLines = 1000;
constexpr qsizetype MaxReplyBytes = 1024 * 1024;

// "." at the start of a line is doubled so the message cannot end the DATA early.
QByteArray dotStuff(const QByteArray& chunk, bool& atLineStart)
{
    QByteArray out;
    out.reserve(chunk.size() + chunk.size() / 64 + 2);
    qsizetype pos = 0;
    while (pos < chunk.size()) {
        if (atLineStart && chunk[pos] == '.')
            out += '.';
        const qsizetype nl = chunk.indexOf('\n', pos);
        if (nl < 0) {
            out.append(chunk.constData() + pos, chunk.size() - pos);
            atLineStart = false;
            break;
        }
        out.append(chunk.constData() + pos, nl + 1 - pos);
        pos = nl + 1;
        atLineStart = true;
    }
    return out;
}

// Each command wants one code; RCPT also takes 251 ("will forward"), written here as -251.
constexpr int RecipientOk = -251;

bool accepts(int wanted, int code)
{
    if (wanted == RecipientOk)
        return code == 250 || code == 251;
    return code == wanted;
}

// "RSET", "MAIL FROM", one "RCPT TO" for each To, CC and BCC address, "DATA".
QList<QByteArray> envelopeOf(const MailMessage& message)
{
    QList<QByteArray> lines{"RSET", "MAIL FROM: <" + message.From().toUtf8() + ">"};
    for (const QList<Address>* list : {&message.Recipients(), &message.CCList(), &message.BccList()}) {
        for (const Address& a : *list)
            lines << "RCPT TO:<" + a.address.toUtf8() + ">";
    }
    lines << "DATA";
    for (const QByteArray& line : std::as_const(lines))
        checkProtocolText(line, "address");
    return lines;
}

}  // namespace

QString SmtpReply::text() const
{
    // A few lines of the server's text; a long refusal would bury the error box.
    constexpr qsizetype MaxLines = 5;
    QStringList parts;
    for (const QByteArray& line : lines.mid(0, MaxLines))
        parts << serverText(line);
    if (lines.size() > MaxLines)
        parts << QStringLiteral("…");
    const QString joined = parts.join(QLatin1Char('\n')).trimmed();
    return joined.isEmpty() ? QString::number(code) : joined;
}

SmtpClient::SmtpClient(QObject* parent) : QObject(parent), ServerConfigured(2525) {}

SmtpClient::~SmtpClient() = default;

bool SmtpClient::IsConnected() const { return channel_.isOpen(); }

void SmtpClient::drop()
{
    channel_.close();
    authenticated_ = false;
}

QCoro::Task<SmtpReply> SmtpClient::readReply()
{
    SmtpReply reply;
    qsizetype bytes = 0;
    // The reply time-out is on the whole reply, all its lines.
    const auto whole = QDeadlineTimer(timeouts().reply);
    for (int n = 0;; ++n) {
        if (n >= MaxReplyLines || bytes > MaxReplyBytes) {
            drop();
            throw MailError(QStringLiteral("The server's reply is too long."));
        }
        const QByteArray line = co_await channel_.readLine(std::chrono::milliseconds(whole.remainingTime()));
        const std::optional<SmtpReplyLine> parsed = parseSmtpReplyLine(line);
        if (!parsed) {
            drop();
            throw MailError(QStringLiteral("Unexpected reply from the server: %1").arg(serverText(line)));
        }
        bytes += line.size();
        reply.code = parsed->code;
        reply.lines << parsed->text;
        if (parsed->last)
            co_return reply;
    }
}

QCoro::Task<> SmtpClient::refuse(SmtpReply reply)
{
    try {
        co_await channel_.writeLine(QByteArrayLiteral("RSET"));
        co_await readReply();
    } catch (const MailError&) {
        // The refusal is what the caller needs to hear, not a failed reset after it.
    }
    throw MailError(reply.text());
}

QCoro::Task<> SmtpClient::command(QByteArray line, int accepted)
{
    co_await channel_.writeLine(line);
    const SmtpReply reply = co_await readReply();
    if (!accepts(accepted, reply.code))
        co_await refuse(reply);
}

QCoro::Task<> SmtpClient::secretCommand(const SecretBytes& line, int accepted)
{
    co_await channel_.write(line.bytes());
    const SmtpReply reply = co_await readReply();
    if (!accepts(accepted, reply.code))
        co_await refuse(reply);
}

QCoro::Task<> SmtpClient::Connect()
{
    BusyGuard busy(busy_);
    if (IsConnected())
        throw MailError(QStringLiteral("Already connected."));
    capabilities_.clear();
    authenticated_ = false;
    const auto bound = channel_.bound(timeouts().signIn, false);
    LineChannel::prepareTrust(tls_.caFile);
    co_await channel_.open(host_, port_);
    try {
        if (tls_.mode == TlsMode::Implicit)
            co_await channel_.startTls(tls_.caFile);
        const SmtpReply greeting = co_await readReply();
        if (greeting.code != 220)
            throw MailError(greeting.text());
        co_await secure(co_await greet());
    } catch (...) {
        drop();
        throw;
    }
}

QCoro::Task<bool> SmtpClient::greet()
{
    capabilities_.clear();
    const QByteArray host = channel_.localHostName().toUtf8();
    co_await channel_.writeLine("EHLO " + host);
    const SmtpReply ehlo = co_await readReply();
    if (ehlo.code == 250) {
        capabilities_ = ehlo.lines.mid(1);
        co_return true;
    }
    co_await channel_.writeLine("HELO " + host);
    const SmtpReply helo = co_await readReply();
    if (helo.code != 250)
        throw MailError(helo.text());
    co_return false;
}

QCoro::Task<> SmtpClient::secure(bool extended)
{
    if (tls_.mode == TlsMode::Implicit)
        co_return;
    if (!extended || !smtpOffers(capabilities_, "STARTTLS")) {
        if (tls_.mode == TlsMode::Required)
            throw MailError(
                QStringLiteral("The SMTP server %1 does not offer encryption (STARTTLS); the password was not sent.").arg(host_));
        if (offeredTlsBefore(u"SMTP", host_, port_))
            throw MailError(QStringLiteral("The SMTP server %1 offered encryption (STARTTLS) earlier and no longer does; the "
                                           "password and the mail were not sent.")
                                .arg(host_));
        co_return;
    }
    rememberTlsOffer(u"SMTP", host_, port_);
    co_await channel_.writeLine(QByteArrayLiteral("STARTTLS"));
    const SmtpReply reply = co_await readReply();
    if (reply.code != 220)
        throw MailError(QStringLiteral("The SMTP server %1 refused to start encryption: %2").arg(host_, reply.text()));
    co_await channel_.startTls(tls_.caFile);
    // What the server said in clear may have been changed on the way: ask again.
    co_await greet();
}

QCoro::Task<> SmtpClient::Disconnect()
{
    BusyGuard busy(busy_);
    std::exception_ptr failure;
    if (IsConnected()) {
        try {
            co_await channel_.writeLine(QByteArrayLiteral("QUIT"));
            const SmtpReply reply = co_await readReply();
            if (reply.code != 221)
                throw MailError(reply.text());
            co_await channel_.closeGracefully(goodbyeTimeout());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    drop();
    capabilities_.clear();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> SmtpClient::DisconnectQuietly()
{
    BusyGuard busy(busy_);
    bool confirmed = !IsConnected();
    if (IsConnected()) {
        try {
            co_await channel_.writeLine(QByteArrayLiteral("QUIT"));
            const std::optional<SmtpReplyLine> reply = parseSmtpReplyLine(co_await channel_.readLine(goodbyeTimeout()));
            confirmed = reply && reply->code == 221;
            co_await channel_.closeGracefully(goodbyeTimeout());
        } catch (const MailError&) {
            confirmed = false;
        }
    }
    drop();
    capabilities_.clear();
    co_return confirmed;
}

QCoro::Task<> SmtpClient::login()
{
    const bool clearAllowed = tls_.mode == TlsMode::StartTls;
    if (!channel_.isEncrypted() && !clearAllowed)
        throw MailError(
            QStringLiteral("The connection to the SMTP server %1 is not encrypted; the password was not sent.").arg(host_));
    if (smtpOffersAuth(capabilities_, "LOGIN")) {
        // The prompts ("VXNlcm5hbWU6", or aiosmtpd's "User Name" with a NUL) are not looked at:
        // the first 334 asks for the name, the second for the password.
        co_await command(QByteArrayLiteral("AUTH LOGIN"), 334);
        co_await command(username_.toBase64(), 334);
        const SecretBytes encoded(password_.toBase64());
        const SecretBytes line{encoded.bytes(), "\r\n"};
        co_await secretCommand(line, 235);
    } else {
        // RFC 4616: no authorization identity, then the name and the password, NUL before each.
        const SecretBytes plain{QByteArrayView("\0", 1), username_, QByteArrayView("\0", 1), password_};
        const SecretBytes encoded(plain.bytes().toBase64());
        const SecretBytes line{"AUTH PLAIN ", encoded.bytes(), "\r\n"};
        co_await secretCommand(line, 235);
    }
    authenticated_ = true;
}

QCoro::Task<> SmtpClient::SendMessage(MailMessage& message)
{
    BusyGuard busy(busy_);
    if (!IsConnected())
        throw MailError(QStringLiteral("Not connected."));
    // The whole send ends in time, however slowly the server takes it, while the mail moves at
    // the minimum rate.
    const auto bound = channel_.bound(timeouts().write, true);
    // Checks every address, header value and attached file before anything is sent.
    MessageWriter writer(message);
    const QList<QByteArray> envelope = envelopeOf(message);

    if (!authenticated_ && !username_.isEmpty()) {
        const QList<QByteArray> mechanisms = smtpAuthMechanisms(capabilities_);
        if (mechanisms.contains("LOGIN") || mechanisms.contains("PLAIN")) {
            co_await login();
        } else if (!mechanisms.isEmpty()) {
            // Sending without the login the user gave would only be refused for another reason.
            QStringList names;
            for (const QByteArray& m : mechanisms)
                names << serverText(m);
            throw MailError(QStringLiteral("The SMTP server %1 offers no sign-in method this program knows (it offers %2; the "
                                           "program knows LOGIN and PLAIN); the mail was not sent.")
                                .arg(host_, names.join(QStringLiteral(", "))));
        }
    }

    const auto acceptedFor = [&](qsizetype i) { return i == envelope.size() - 1 ? 354 : i >= 2 ? RecipientOk : 250; };
    if (smtpOffers(capabilities_, "PIPELINING")) {
        QByteArray batch;
        for (const QByteArray& line : std::as_const(envelope))
            batch += line + "\r\n";
        co_await channel_.write(batch);
        std::optional<SmtpReply> refusal;
        bool dataAccepted = false;
        for (qsizetype i = 0; i < envelope.size(); ++i) {
            const SmtpReply reply = co_await readReply();
            if (!accepts(acceptedFor(i), reply.code)) {
                if (!refusal)
                    refusal = reply;
            } else if (i == envelope.size() - 1) {
                dataAccepted = true;
            }
        }
        if (refusal && dataAccepted) {
            // The server waits for the message although a recipient was refused: dropping the
            // connection is the one way to make sure it delivers nothing.
            drop();
            throw MailError(refusal->text());
        }
        if (refusal)
            co_await refuse(*refusal);
    } else {
        for (qsizetype i = 0; i < envelope.size(); ++i)
            co_await command(envelope[i], acceptedFor(i));
    }

    bool atLineStart = true;
    for (;;) {
        QByteArray chunk;
        try {
            chunk = writer.next();
        } catch (...) {
            drop();  // mid-message: only a dropped connection keeps a broken message from going out
            throw;
        }
        if (chunk.isEmpty())
            break;
        co_await channel_.write(dotStuff(chunk, atLineStart));
    }
    // Kept out of the co_await expression: GCC 12 mishandles temporaries of a conditional there.
    QByteArray end = ".\r\n";
    if (!atLineStart)
        end.prepend("\r\n");
    co_await channel_.write(end);
    const SmtpReply done = co_await readReply();
    if (done.code != 250)
        co_await refuse(done);
}

}  // namespace zarvo::mail
