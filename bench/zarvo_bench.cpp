// zarvo-bench: times the mail library against a real server, for bench/compare.py.
//
//   zarvo-bench list --host H --port P --user U --pass W [--count N] [--after-tick]
//   zarvo-bench list --repeat N [--add K --maildir DIR] --host H --port P --user U --pass W
//   zarvo-bench tick --host H --port P --user U --pass W [--ticks N]
//   zarvo-bench open N --host H --port P --user U --pass W
//   zarvo-bench send --file F --to A [--to A ...] --from A --host H --port P --user U --pass W
//   every command also takes --tls starttls|required|implicit (default starttls) and --ca FILE
//
// Prints one line of key=value pairs: what was done, "encrypted" (1 or 0, POP3 commands),
// "seconds" (wall time of the network part, connect to quit) and "vmhwm_kib" (peak resident
// memory of the whole process). "tick" is the new-mail check: sign in, STAT, QUIT.
// "list --repeat N" lists N times as the reader does at each F2: one client and one listing
// cache, a new session each time; each listing prints "listing=I seconds=S rows=R fetched=F"
// (F: headers asked of the server). "--add K --maildir DIR" puts K new messages into the
// Maildir DIR between listings, and takes them out again at the end.

#include "Report.h"
#include "mail/ListingCache.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "mail/Tls.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <unistd.h>

using namespace zarvo::mail;

namespace {

struct Options {
    QString command;
    QStringList positional;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QByteArray user;
    QByteArray pass;
    int count = -1;
    int ticks = 1;
    bool afterTick = false;
    int repeat = 0;
    int add = 0;
    QString maildir;
    QString file;
    QString from;
    QStringList to;
    TlsSettings tls;
};

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr,
                 "zarvo-bench: %s\n"
                 "usage: zarvo-bench list --host H --port P --user U --pass W [--count N]\n"
                 "       zarvo-bench list --repeat N [--add K --maildir DIR] --host H --port P --user U --pass W\n"
                 "       zarvo-bench tick --host H --port P --user U --pass W\n"
                 "       zarvo-bench open N --host H --port P --user U --pass W\n"
                 "       zarvo-bench send --file F --to A [--to A ...] --from A --host H --port P --user U --pass W\n"
                 "       each also takes --tls starttls|required|implicit and --ca FILE\n",
                 why);
    std::exit(2);
}

Options parse(const QStringList& args)
{
    Options o;
    if (args.size() < 2)
        usage("no command");
    o.command = args.at(1);
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString a = args.at(i);
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                usage("an option is missing its value");
            return args.at(++i);
        };
        if (a == QLatin1String("--host"))
            o.host = value();
        else if (a == QLatin1String("--port"))
            o.port = quint16(value().toUInt());
        else if (a == QLatin1String("--user"))
            o.user = value().toUtf8();
        else if (a == QLatin1String("--pass"))
            o.pass = value().toUtf8();
        else if (a == QLatin1String("--count"))
            o.count = value().toInt();
        else if (a == QLatin1String("--after-tick"))
            o.afterTick = true;
        else if (a == QLatin1String("--repeat"))
            o.repeat = std::max(1, value().toInt());
        else if (a == QLatin1String("--add"))
            o.add = std::max(0, value().toInt());
        else if (a == QLatin1String("--maildir"))
            o.maildir = value();
        else if (a == QLatin1String("--ticks"))
            o.ticks = std::max(1, value().toInt());
        else if (a == QLatin1String("--file"))
            o.file = value();
        else if (a == QLatin1String("--from"))
            o.from = value();
        else if (a == QLatin1String("--to"))
            o.to.append(value());
        else if (a == QLatin1String("--tls")) {
            const auto mode = tlsModeFromName(value());
            if (!mode)
                usage("--tls takes starttls, required or implicit");
            o.tls.mode = *mode;
        } else if (a == QLatin1String("--ca"))
            o.tls.caFile = value();
        else if (a.startsWith(QLatin1String("--")))
            usage("unknown option");
        else
            o.positional.append(a);
    }
    if (o.port == 0)
        usage("--port is required");
    if (o.add > 0 && o.maildir.isEmpty())
        usage("--add needs --maildir");
    return o;
}

template <typename Client>
void configure(Client& client, const Options& o)
{
    client.setHost(o.host);
    client.setPort(o.port);
    client.setTls(o.tls);
    client.setUsername(o.user);
    client.setPassword(o.pass);
}

// With --after-tick the client has checked the server once before, untimed, as the program's
// sign-in and watch have when the reader lists: "seconds" then counts only the listing's session.
QCoro::Task<QString> list(const Options& o)
{
    Pop3Client pop;
    configure(pop, o);
    if (o.afterTick) {
        co_await pop.Connect();
        co_await pop.MessageCount();
        co_await pop.Disconnect();
    }
    QElapsedTimer clock;
    clock.start();
    co_await pop.Connect();
    const bool encrypted = pop.IsEncrypted();
    const int total = co_await pop.MessageCount();
    const int last = o.count >= 0 ? std::min(o.count, total) : total;
    int rows = 0;
    qint64 bytes = 0;
    co_await pop.FetchHeaders(1, last, [&](const HeaderRow& row) {
        ++rows;
        bytes += row.size;
    });
    co_await pop.Disconnect();
    co_return QStringLiteral("command=list messages=%1 rows=%2 listed_bytes=%3 encrypted=%4 list_seconds=%5")
        .arg(total)
        .arg(rows)
        .arg(bytes)
        .arg(int(encrypted))
        .arg(double(clock.nsecsElapsed()) / 1e9, 0, 'f', 3);
}

// Messages put into a Maildir as a delivery would (written in tmp/, moved into new/), owned
// like the folder so the server may move them; remove() takes out all of them again, wherever
// the server has moved them since.
class MaildirAdder {
public:
    explicit MaildirAdder(const QString& dir) : dir_(dir) {}
    ~MaildirAdder() { remove(); }

    void add(int count)
    {
        const QFileInfo folder(dir_ + QStringLiteral("/new"));
        for (int i = 0; i < count; ++i) {
            const QString name =
                QStringLiteral("%1.%2_%3.zarvo-bench").arg(QDateTime::currentSecsSinceEpoch()).arg(getpid()).arg(++added_);
            const QString tmp = dir_ + QStringLiteral("/tmp/") + name;
            QFile file(tmp);
            if (!file.open(QIODevice::WriteOnly))
                throw MailError(QStringLiteral("Could not write %1").arg(tmp));
            file.write("From: Bench <bench@zarvo.example>\r\nTo: demo@zarvo.example\r\nSubject: Added "
                       + QByteArray::number(added_)
                       + "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toLatin1() + "\r\nMessage-ID: <"
                       + name.toLatin1() + "@zarvo.example>\r\n\r\nOne more.\r\n");
            file.close();
            if (::geteuid() == 0 && ::chown(QFile::encodeName(tmp).constData(), folder.ownerId(), folder.groupId()) != 0)
                throw MailError(QStringLiteral("Could not give %1 to the Maildir's owner").arg(tmp));
            if (!QFile::rename(tmp, folder.filePath() + QLatin1Char('/') + name))
                throw MailError(QStringLiteral("Could not move %1 into new/").arg(tmp));
        }
    }

    void remove()
    {
        if (dir_.isEmpty() || added_ == 0)
            return;
        const QString pattern = QStringLiteral("*.%1_*.zarvo-bench*").arg(getpid());
        for (const QString& sub : {QStringLiteral("new"), QStringLiteral("cur"), QStringLiteral("tmp")}) {
            QDir d(dir_ + QLatin1Char('/') + sub);
            for (const QString& f : d.entryList({pattern}, QDir::Files))
                d.remove(f);
        }
    }

private:
    QString dir_;
    int added_ = 0;
};

// The reader's F2, N times over one client and one listing cache.
QCoro::Task<QString> listRepeated(const Options& o)
{
    Pop3Client pop;
    configure(pop, o);
    ListingCache cache;
    MaildirAdder adder(o.maildir);
    QString figures;
    int total = 0;
    for (int i = 1; i <= o.repeat; ++i) {
        if (i > 1 && o.add > 0)
            adder.add(o.add);
        QElapsedTimer clock;
        clock.start();
        co_await pop.Connect();
        total = co_await cache.count(pop);
        const ListingCache::Result r = co_await cache.list(pop, total, [](const HeaderRow&) {});
        co_await pop.Disconnect();
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        std::printf("listing=%d seconds=%.3f rows=%d fetched=%d\n", i, seconds, r.rows, r.fetched);
        std::fflush(stdout);
        figures += QStringLiteral(" listing%1_seconds=%2 listing%1_rows=%3 listing%1_fetched=%4")
                       .arg(i)
                       .arg(seconds, 0, 'f', 3)
                       .arg(r.rows)
                       .arg(r.fetched);
    }
    adder.remove();
    co_return QStringLiteral("command=list messages=%1 listings=%2 added=%3").arg(total).arg(o.repeat).arg(o.add) + figures;
}

// The new-mail watch's check: sign in, count, say goodbye. With --ticks N the same client checks
// N times, as the watch does every few minutes: "next_tick_seconds" is the median of the checks
// after the first, which know the server from the one before.
QCoro::Task<QString> tick(const Options& o)
{
    Pop3Client pop;
    configure(pop, o);
    int total = 0;
    bool encrypted = false;
    QList<double> seconds;
    for (int i = 0; i < o.ticks; ++i) {
        QElapsedTimer clock;
        clock.start();
        co_await pop.Connect();
        encrypted = pop.IsEncrypted();
        total = co_await pop.MessageCount();
        co_await pop.Disconnect();
        seconds.append(double(clock.nsecsElapsed()) / 1e9);
    }
    QString result = QStringLiteral("command=tick messages=%1 encrypted=%2 ticks=%3 first_tick_seconds=%4")
                         .arg(total)
                         .arg(int(encrypted))
                         .arg(o.ticks)
                         .arg(seconds.first(), 0, 'f', 3);
    if (seconds.size() > 1) {
        QList<double> next = seconds.mid(1);
        std::sort(next.begin(), next.end());
        result += QStringLiteral(" next_tick_seconds=%1").arg(next.at(next.size() / 2), 0, 'f', 3);
    }
    co_return result;
}

QCoro::Task<QString> open(const Options& o)
{
    bool ok = false;
    const int n = o.positional.value(0).toInt(&ok);
    if (!ok || n < 1)
        usage("open needs a message number");
    Pop3Client pop;
    configure(pop, o);
    co_await pop.Connect();
    MailMessage message;
    // The reader opens a message over the session its listing signed in: that part alone.
    QElapsedTimer retr;
    retr.start();
    if (!co_await pop.FetchMessage(n, message))
        throw MailError(QStringLiteral("The server has no message %1.").arg(n));
    const double retrSeconds = double(retr.nsecsElapsed()) / 1e9;
    co_await pop.Disconnect();
    qint64 attached = 0;
    int attachments = 0;
    for (const MessagePart& part : message.Parts()) {
        if (part.kind == MessagePart::Kind::Attachment) {
            ++attachments;
            attached += QFileInfo(part.contentPath).size();
        }
    }
    co_return QStringLiteral("command=open parts=%1 attachments=%2 attached_bytes=%3 retr_seconds=%4 subject=\"%5\"")
        .arg(message.Parts().size())
        .arg(attachments)
        .arg(attached)
        .arg(retrSeconds, 0, 'f', 3)
        .arg(message.Subject());
}

QCoro::Task<QString> send(const Options& o)
{
    if (o.file.isEmpty() || o.to.isEmpty() || o.from.isEmpty())
        usage("send needs --file, --to and --from");
    SmtpClient smtp;
    configure(smtp, o);
    MailMessage message;
    message.SetFrom(o.from);
    message.SetRecipients(o.to.join(QLatin1Char(',')));
    message.SetSubject(QStringLiteral("zarvo-bench: %1").arg(QFileInfo(o.file).fileName()));
    message.SetBody({QStringLiteral("The file is attached.")});
    message.AddAttachmentFile(o.file);
    co_await smtp.Connect();
    co_await smtp.SendMessage(message);
    co_await smtp.Disconnect();
    co_return QStringLiteral("command=send file_bytes=%1").arg(QFileInfo(o.file).size());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments());

    std::function<QCoro::Task<QString>(const Options&)> run;
    if (o.command == QLatin1String("list"))
        run = o.repeat > 0 ? listRepeated : list;
    else if (o.command == QLatin1String("tick"))
        run = tick;
    else if (o.command == QLatin1String("open"))
        run = open;
    else if (o.command == QLatin1String("send"))
        run = send;
    else
        usage("unknown command");

    QElapsedTimer clock;
    clock.start();
    // QCoro::waitFor loses an exception and then waits for ever: the failure is caught inside.
    QString failure;
    auto guarded = [&]() -> QCoro::Task<QString> {
        try {
            co_return co_await run(o);
        } catch (const MailError& e) {
            failure = QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    const QString result = QCoro::waitFor(guarded());
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "zarvo-bench: %s\n", failure.toUtf8().constData());
        return 1;
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    printReport(QStringLiteral("%1 seconds=%2 vmhwm_kib=%3").arg(result).arg(seconds, 0, 'f', 3).arg(peakRssKib()));
    return 0;
}
