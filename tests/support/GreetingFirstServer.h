#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

namespace zarvo::test {

// A POP3 server that wants its greeting heard first: it greets after a pause, and what a client
// writes before that it rejects, takes as a reason to hang up, or loses, as anti-abuse front
// ends do. Otherwise a plain pipelining server with three messages (any login is taken).
class GreetingFirstServer : public QObject {
    Q_OBJECT
public:
    enum Mode { Reject, Close, Discard };
    explicit GreetingFirstServer(Mode mode, QObject* parent = nullptr);

    quint16 port() const { return listener_.serverPort(); }
    int connections() const { return connections_; }
    int earlyTalkers() const { return earlyTalkers_; }  // connections that wrote before the greeting

    static constexpr int Messages = 3;

private:
    void serve(QTcpSocket* socket);
    QByteArray answer(const QByteArray& line, QTcpSocket* socket) const;

    Mode mode_;
    QTcpServer listener_;
    int connections_ = 0;
    int earlyTalkers_ = 0;
};

}  // namespace zarvo::test
