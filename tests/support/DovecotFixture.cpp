/*
 * Drives an external Python script that manages a Dovecot server, and reads back what the tests
 * need to know of it. Commands that change the server or its mailboxes go through run(), which
 * starts the script and waits for it. Account details come from a key=value file in the fixture's
 * folder, read afresh on each call, while message identities are read straight from the maildir.
 * No state is held here between calls.
 */
#include "support/DovecotFixture.h"

#include "session/Account.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <QtDebug>

namespace zarvo::test {

namespace {

const char* const Script = ZARVO_SOURCE_DIR "/tests/servers/dovecot/dovecot_fixture.py";

QString userArg(int which) { return QString::fromUtf8(DovecotFixture::account(which).user); }

}  // namespace

QString DovecotFixture::dir() { return QStringLiteral(ZARVO_SERVERS_DIR "/dovecot"); }

DovecotAccount DovecotFixture::account(int which)
{
    DovecotAccount a;
    QFile file(dir() + QStringLiteral("/account"));
    if (!file.open(QIODevice::ReadOnly))
        return a;
    // The main account's keys have no suffix and the next one counts from 2, so which = 1 reads
    // "user2", "password2" and "maildir2"; host, ports, CA file and domain are shared.
    const QByteArray suffix = which == 0 ? QByteArray() : QByteArray::number(which + 1);
    QHash<QByteArray, QByteArray> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Only the first '=' separates, so a value may itself contain one; lines without a key are
        // skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    a.host = QString::fromUtf8(values.value("host"));
    a.port = values.value("port").toUShort();
    a.tlsPort = values.value("tls_port").toUShort();
    a.caFile = QString::fromUtf8(values.value("ca_file"));
    a.user = values.value("user" + suffix);
    a.password = values.value("password" + suffix);
    a.domain = values.value("domain");
    a.login = session::loginName(a.user, a.domain);
    a.maildir = QString::fromUtf8(values.value("maildir" + suffix));
    return a;
}

bool DovecotFixture::run(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QString::fromUtf8(Script)} + args + QStringList{QStringLiteral("--dir"), dir()});
    // A timeout after 60 seconds, a crash and a non-zero exit code all count as failure, and the
    // script's merged output goes into the warning.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "dovecot fixture" << args.value(0) << "failed:" << p.readAll();
        return false;
    }
    return true;
}

bool DovecotFixture::seedMailbox(const QStringList& files, int which)
{
    QStringList paths;
    const QDir data(QStringLiteral(ZARVO_TEST_DATA_DIR "/mailbox"));
    for (const QString& f : files)
        paths << data.absoluteFilePath(f);
    return run(QStringList{QStringLiteral("seed"), QStringLiteral("--user"), userArg(which)} + paths);
}

bool DovecotFixture::clearMailbox(int which) { return run({QStringLiteral("clear"), QStringLiteral("--user"), userArg(which)}); }

QStringList DovecotFixture::messageIds(const QString& maildir)
{
    // Up to 100 passes with 20 ms between them give a changing folder about two seconds to settle.
    // After that a marker is returned, which can't be mistaken for an empty mailbox.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QStringList ids;
        bool whole = true;
        for (const char* sub : {"new", "cur"}) {
            const QDir box(maildir + QLatin1Char('/') + QLatin1String(sub));
            for (const QString& name : box.entryList(QDir::Files)) {
                QFile file(box.filePath(name));
                if (!file.open(QIODevice::ReadOnly)) {
                    whole = false;
                    // This leaves only the current folder's loop; the cleared flag is what
                    // discards the whole pass.
                    break;
                }
                QByteArray id = QByteArrayLiteral("<no Message-ID>");
                for (const QByteArray& line : file.readAll().split('\n')) {
                    if (line.startsWith("Message-ID: ")) {
                        id = line.mid(12).trimmed();
                        break;
                    }
                }
                ids << QString::fromUtf8(id);
            }
        }
        if (whole) {
            ids.sort();
            return ids;
        }
        QThread::msleep(20);
    }
    return {QStringLiteral("<mailbox kept changing>")};
}

bool DovecotFixture::restart() { return run({QStringLiteral("start")}); }

bool DovecotFixture::stop() { return run({QStringLiteral("stop")}); }

bool DovecotFixture::start() { return run({QStringLiteral("start")}); }

bool DovecotFixture::seedReaderMailbox(const QStringList& names, int which)
{
    QStringList paths;
    for (const QString& n : names)
        paths << QStringLiteral(ZARVO_TEST_DATA_DIR "/reader/") + n;
    // Clearing comes first so that only the named messages remain; if it fails, nothing is seeded.
    return clearMailbox(which) && seedMailbox(paths, which);
}

QStringList DovecotFixture::readerMessageIds(std::initializer_list<const char*> names)
{
    QStringList out;
    for (const char* n : names)
        out << QStringLiteral("<reader-%1@zarvo.example>").arg(QLatin1String(n));
    out.sort();
    return out;
}

}  // namespace zarvo::test
