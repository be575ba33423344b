/*
 * Plays a small POP3 server on loopback that holds back its greeting to see whether the client
 * speaks first. Each connection gets a timer and a read handler which share a flag: until the
 * timer sets it, input is left unread so the timer can detect it. Afterwards the handler cuts the
 * input into lines and answers each from fixed data.
 */
#include "support/GreetingFirstServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace zarvo::test {

namespace {

const QByteArray Capabilities = "+OK Capability list follows\r\nTOP\r\nUIDL\r\nUSER\r\nPIPELINING\r\n.\r\n";

QByteArray header(int n)
{
    return "From: s" + QByteArray::number(n) + "@zarvo.example\r\nSubject: S" + QByteArray::number(n) + "\r\n\r\n";
}

}  // namespace

GreetingFirstServer::GreetingFirstServer(Mode mode, QObject* parent) : QObject(parent), mode_(mode)
{
    listener_.listen(QHostAddress::LocalHost);
    connect(&listener_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = listener_.nextPendingConnection())
            serve(socket);
    });
}

void GreetingFirstServer::serve(QTcpSocket* socket)
{
    ++connections_;
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto greeted = std::make_shared<bool>(false);
    auto buffer = std::make_shared<QByteArray>();
    // The socket is the timer's context object, so a connection deleted within the 150 ms never
    // runs this.
    QTimer::singleShot(150, socket, [this, socket, greeted] {
        if (socket->bytesAvailable() > 0) {
            ++earlyTalkers_;
            if (mode_ == Reject) {
                socket->write("-ERR you talked before my greeting.\r\n");
                socket->disconnectFromHost();
                // Returning before the flag is set keeps the read handler silent for the rest of
                // this connection.
                return;
            }
            if (mode_ == Close) {
                socket->disconnectFromHost();
                return;
            }
            // Early bytes must go before the flag is set, or the read handler would later answer
            // them as commands.
            socket->readAll();  // Discard
        }
        *greeted = true;
        socket->write("+OK ready\r\n");
    });
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, greeted, buffer] {
        if (!*greeted)
            return;
        *buffer += socket->readAll();
        // One read may bring several pipelined commands or part of one. Complete lines are
        // answered in order, and an unfinished tail waits in the buffer for more data.
        for (qsizetype nl; (nl = buffer->indexOf('\n')) >= 0;) {
            const QByteArray line = buffer->left(nl).trimmed();
            buffer->remove(0, nl + 1);
            socket->write(answer(line, socket));
        }
    });
}

QByteArray GreetingFirstServer::answer(const QByteArray& line, QTcpSocket* socket) const
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0).toUpper();
    // A missing or non-numeric argument gives 0, which is out of range, so "RETR" and "RETR 4"
    // both end at the -ERR reply.
    const int n = words.value(1).toInt();
    const bool known = n >= 1 && n <= Messages;
    if (command == "CAPA")
        return Capabilities;
    if (command == "USER" || command == "PASS" || command == "NOOP")
        return "+OK\r\n";
    // The total uses the same flat 60 per message that LIST reports: 3 messages, 180 octets.
    if (command == "STAT")
        return "+OK " + QByteArray::number(Messages) + " " + QByteArray::number(Messages * 60) + "\r\n";
    if (command == "UIDL" && words.size() == 1) {
        QByteArray out = "+OK\r\n";
        for (int i = 1; i <= Messages; ++i)
            out += QByteArray::number(i) + " uid-" + QByteArray::number(i) + "\r\n";
        return out + ".\r\n";
    }
    if (command == "LIST" && words.size() == 1) {
        QByteArray out = "+OK\r\n";
        for (int i = 1; i <= Messages; ++i)
            out += QByteArray::number(i) + " 60\r\n";
        return out + ".\r\n";
    }
    if (command == "UIDL" && known)
        return "+OK " + QByteArray::number(n) + " uid-" + QByteArray::number(n) + "\r\n";
    if (command == "LIST" && known)
        return "+OK " + QByteArray::number(n) + " 60\r\n";
    if (command == "TOP" && known)
        return "+OK\r\n" + header(n) + ".\r\n";
    if (command == "RETR" && known)
        return "+OK\r\n" + header(n) + "Mətn " + QByteArray::number(n) + "\r\n.\r\n";
    if (command == "QUIT") {
        socket->disconnectFromHost();
        return "+OK bye\r\n";
    }
    return "-ERR unknown command\r\n";
}

}  // namespace zarvo::test
