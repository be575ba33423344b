#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

namespace zarvo::test {

// An in-process TCP server on 127.0.0.1 that plays a written conversation, for any line
// protocol. The test writes the whole transcript first, then runs the client:
//
//     ScriptedServer server;
//     server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
//     client.setPort(server.port());
//     wait(client.Connect());
//     QCOMPARE(server.finish(), QString());
//
// Steps run in order as the client goes. cClient wants exactly those bytes next; a mismatch is
// recorded and the connection dropped. close() ends the current connection; the steps after it
// wait for the client's next connection. A script that ends without close() stalls: the server
// keeps the connection open and says nothing more.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedServer(QObject* parent = nullptr);
    ~ScriptedServer() override;

    quint16 port() const { return server_.serverPort(); }

    ScriptedServer& cServer(const QByteArray& bytes);  // what the server sends (may be a partial line)
    ScriptedServer& cClient(const QByteArray& bytes);  // exactly what the client must send next
    // The same, and nothing after it before the server's next answer: a client in lock-step waits
    // for each answer before its next command.
    ScriptedServer& cClientAlone(const QByteArray& bytes);
    // The client's next bytes up to and including terminator, whatever they are; read them
    // back with captured() (for content the test checks by itself, such as a mail body).
    ScriptedServer& cClientUntil(const QByteArray& terminator);
    ScriptedServer& close();         // the server closes the connection (after sending what it queued)
    ScriptedServer& expectClosed();  // the client must close the connection now, sending nothing more
    ScriptedServer& stall();         // from here on the server says nothing and ignores the client
    ScriptedServer& pause(int ms);   // waits before the next step, so what follows arrives apart
    // The server loses what the client has sent and it has not read yet, as a POP3 server does
    // that hands the connection to another process once the login is accepted (Courier).
    ScriptedServer& forgetReceived();
    // The server starts TLS with a certificate and key of tests/servers/tls_certs.py ("server",
    // "expired", ...) from the given folder; the steps after it read and write through TLS.
    // A client that refuses the certificate closes the connection: expectClosed() then.
    ScriptedServer& startTls(const QString& certFolder, const QString& certName);

    // Runs the event loop briefly so late bytes arrive, then tells what went wrong: a mismatch,
    // steps never reached, or bytes the client sent beyond the script. Empty when all went
    // exactly as written.
    QString finish(int settleMs = 30);

    bool scriptDone() const { return next_ >= steps_.size(); }
    int connectionCount() const { return connections_; }
    QList<QByteArray> captured() const { return captured_; }

private:
    enum class Kind { Send, Expect, ExpectAlone, ExpectUntil, Close, ExpectClosed, Stall, Pause, StartTls, Forget };

    // Hands out QSslSockets, plain until a StartTls step.
    class Listener : public QTcpServer {
    protected:
        void incomingConnection(qintptr descriptor) override;
    };
    struct Step {
        Kind kind;
        QByteArray bytes;
    };

    ScriptedServer& add(Kind kind, const QByteArray& bytes = {});
    void onNewConnection();
    void readCurrent();
    void advance();
    void fail(const QString& text);
    QString describeStep(qsizetype index) const;

    Listener server_;
    QList<Step> steps_;
    qsizetype next_ = 0;
    QList<QPointer<QTcpSocket>> pending_;
    QPointer<QTcpSocket> current_;
    QByteArray received_;  // from the current connection, not yet matched
    QByteArray extra_;     // sent by the client after the script ended
    QList<QByteArray> captured_;
    QString problem_;
    bool stalled_ = false;
    bool pausing_ = false;
    bool advancing_ = false;
    int connections_ = 0;
};

// Shows bytes with \r, \n and other control characters spelled out, cut when long.
QString printable(const QByteArray& bytes, int max = 200);

// The server's side of a conversation as a value, so a data table row can carry it.
using Script = std::function<void(ScriptedServer&)>;

}  // namespace zarvo::test

Q_DECLARE_METATYPE(zarvo::test::Script)
