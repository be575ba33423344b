/*
 * The server is a separate process, and this code knows it only through a folder: a file of
 * key=value lines read once by the constructor, and a spool where a JSON file describes each mail.
 * The spool is read afresh at every call and nothing of it is kept in memory, so waitForMessage()
 * simply looks again until its time is up.
 */
#include "support/SmtpFixture.h"

#include "mail/MailMessage.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace zarvo::test {

// Read from the file at each call, so the bytes can be had only until clear() removes it.
QByteArray ReceivedMail::raw() const { return contentOf(path); }

void ReceivedMail::parse(mail::MailMessage& message) const { message.LoadFromFile(path); }

SmtpFixture::SmtpFixture() : folder_(QStringLiteral(ZARVO_SERVERS_DIR "/smtp"))
{
    // Without this file port_ stays 0, which isRunning() takes as no server.
    QFile f(folder_ + QStringLiteral("/account"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Split at the first "=", so "user=a=b" gives the value "a=b". Lines without one and
        // unknown keys are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (key == "host")
            host_ = QString::fromUtf8(value);
        else if (key == "port")
            port_ = quint16(value.toUInt());
        else if (key == "tls_port")
            tlsPort_ = quint16(value.toUInt());
        else if (key == "ca_file")
            caFile_ = QString::fromUtf8(value);
        else if (key == "domain")
            domain_ = QString::fromUtf8(value);
        else if (key == "user")
            user_ = value;
        else if (key == "login")
            login_ = value;
        else if (key == "password")
            password_ = value;
    }
}

QList<ReceivedMail> SmtpFixture::messages() const
{
    QList<ReceivedMail> out;
    const QDir spool(folder_ + QStringLiteral("/spool"));
    // Sorted by file name, which decides what waitForMessage() finds first when several mails
    // match.
    for (const QString& name : spool.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(spool.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        ReceivedMail m;
        m.mailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue& v : o.value(QStringLiteral("rcpt_tos")).toArray())
            m.rcptTos << v.toString();
        m.login = o.value(QStringLiteral("login")).toString();
        m.path = spool.filePath(o.value(QStringLiteral("file")).toString());
        out << m;
    }
    return out;
}

std::optional<ReceivedMail> SmtpFixture::waitForMessage(const std::function<bool(const ReceivedMail&)>& match,
                                                        int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // The spool is read before the clock is checked, so a time-out of 0 still gives one look.
    // match sees the same mails again in each round.
    for (;;) {
        for (const ReceivedMail& m : messages()) {
            if (match(m))
                return m;
        }
        if (deadline.hasExpired())
            return std::nullopt;
        // Lets a client in this thread go on sending while the test waits; the short sleep keeps
        // the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

void SmtpFixture::clear() const
{
    // Empties the spool for every test that shares the server, not just for the caller.
    QDir spool(folder_ + QStringLiteral("/spool"));
    for (const QString& name : spool.entryList(QDir::Files))
        spool.remove(name);
}

}  // namespace zarvo::test
