#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>

namespace zarvo::test {

// The private Dovecot POP3 server that ctest starts for tests marked FIXTURES dovecot
// (tests/servers/dovecot). Tests run as root, so they may fill and empty its Maildirs.
struct DovecotAccount {
    QString host;
    quint16 port = 0;     // offers STLS
    quint16 tlsPort = 0;  // TLS from the first byte
    QString caFile;       // the test CA that signed the server's certificate
    QByteArray user;      // portal user name, without the domain
    QByteArray password;
    QByteArray domain;
    QByteArray login;  // user + "+" + domain, what the client sends
    QString maildir;
};

class DovecotFixture {
public:
    // Reads the account the fixture wrote; port 0 when the server is not running.
    // which = 0 for the main account, 1 for the second one.
    static DovecotAccount account(int which = 0);
    static QString dir();

    // Puts copies of the files into the account's mailbox, numbered in the order given after
    // the ones already there. Relative names are taken from tests/data/mailbox.
    static bool seedMailbox(const QStringList& files, int which = 0);
    static bool clearMailbox(int which = 0);
    // The Message-ID of every message in a maildir, sorted. Dovecot renames files (new to cur,
    // flags) as a session ends, also after its answer to QUIT: a file that went between the
    // listing and the reading means the whole folder is read again.
    static QStringList messageIds(const QString& maildir);
    // The reader's sample messages (tests/data/reader, by file name) as the whole mailbox, in
    // the order given; and the Message-IDs of those named ("row-1"), sorted as messageIds gives
    // them.
    static bool seedReaderMailbox(const QStringList& names, int which);
    static QStringList readerMessageIds(std::initializer_list<const char*> names);
    // Stops and starts the server on the same port (ends the penalty for bad logins too).
    static bool restart();
    static bool stop();
    static bool start();

private:
    static bool run(const QStringList& args);
};

}  // namespace zarvo::test
