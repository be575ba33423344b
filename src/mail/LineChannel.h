#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QTcpSocket>
#include <chrono>
#include <functional>
#include <memory>

class QIODevice;

namespace zarvo::mail {

// A line-oriented conversation over one TCP connection, plain or encrypted, with every wait
// bounded (see Timeouts). Keeps its own buffer: lines are split at "\n" only, never half
// returned. All failures throw MailError.
class LineChannel {
public:
    LineChannel();
    ~LineChannel();

    // Fails at once on a refused connection, after timeouts().connect on silence.
    QCoro::Task<> open(const QString& host, quint16 port);
    void close();  // drops the connection without a goodbye
    // Ends the connection cleanly (a TLS close alert where encrypted, then the TCP close), waiting
    // at most `limit` for what is still queued to go out; drops it then. Never fails.
    QCoro::Task<> closeGracefully(std::chrono::milliseconds limit);
    // Starts reading the system's CAs in the background when caFile is set, so that a later
    // startTls(caFile) need not wait for them. Once per program; harmless to repeat.
    static void prepareTrust(const QString& caFile);
    bool isOpen() const;

    // Turns the open connection into a TLS one: the server's certificate must be valid for the
    // host given to open() and signed by a CA of the system or of caFile (PEM). The handshake is
    // bounded like a read. Any failure closes the connection; nothing is sent in clear after it.
    // Plain bytes the server sent before the handshake are dropped unread.
    QCoro::Task<> startTls(const QString& caFile);
    bool isEncrypted() const;

    // Writes the bytes as given (the caller adds "\r\n"); waits until they are sent.
    QCoro::Task<> write(const QByteArray& bytes);
    // Queues the bytes and returns at once: they go out while the caller reads. For commands whose
    // answers the caller reads next (a pipelined listing): a write that waited for the server to
    // take it all could wait on a server that waits for us to read. Memory grows by the bytes.
    void queue(const QByteArray& bytes);
    // Writes a command line: refuses CR, LF and NUL in it (MailError) before anything is sent.
    QCoro::Task<> writeLine(const QByteArray& line);

    // One line without its "\r\n"/"\n". Lines over MaxLineLength fail. `limit` replaces the
    // reply time-out for this line (a goodbye that nothing depends on need not wait long).
    QCoro::Task<QByteArray> readLine();
    QCoro::Task<QByteArray> readLine(std::chrono::milliseconds limit);

    // Streams a dot-terminated multi-line block (POP3) into sink, un-dot-stuffed,
    // with "\r\n" line ends; fails once more than maxBytes arrived.
    QCoro::Task<> readMultiline(QIODevice& sink, qint64 maxBytes);

    QString localHostName() const;

    // Bounds everything this channel does while the returned guard lives: it must end within
    // `base`, or with `paced`, within base + the bytes received meanwhile / minimumRate (see
    // Timeouts). A guard taken while another lives leaves the outer bound in force. A wait that
    // runs out fails as a silent server does.
    struct Operation;
    class OperationBound {
    public:
        ~OperationBound();
        OperationBound(const OperationBound&) = delete;
        OperationBound& operator=(const OperationBound&) = delete;

    private:
        friend class LineChannel;
        explicit OperationBound(std::shared_ptr<Operation> operation) : operation_(std::move(operation)) {}
        std::shared_ptr<Operation> operation_;
    };
    [[nodiscard]] OperationBound bound(std::chrono::milliseconds base, bool paced);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Refuses text that would split a protocol line: CR, LF or NUL. `what` names the field
// for the error text ("user name", "address", ...); the value itself is never shown.
void checkProtocolText(const QByteArray& value, const char* what);

// A server's text made fit for an error message: control characters shown as "?", at most
// 200 characters ("…" marks a cut). A hostile server must not fill the error box.
QString serverText(const QByteArray& bytes);

}  // namespace zarvo::mail
