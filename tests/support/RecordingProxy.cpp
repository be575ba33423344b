/*
 * Pairs each accepted client socket with a new socket to the target and copies bytes both ways.
 * The client's bytes are recorded as they pass, and the server's are rewritten if tamper() was
 * called. All connections append to one fromClient_.
 */
#include "support/RecordingProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace zarvo::test {

RecordingProxy::RecordingProxy(const QString& host, quint16 port, QObject* parent)
    : QObject(parent)
    , host_(host)
    , targetPort_(port)
{
    connect(&server_, &QTcpServer::newConnection, this, &RecordingProxy::onNewConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

void RecordingProxy::onNewConnection()
{
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        ++connections_;
        client->setParent(this);
        auto* upstream = new QTcpSocket(this);
        auto pending = std::make_shared<QByteArray>();  // the server's unfinished line, when tampering
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream] {
            const QByteArray bytes = client->readAll();
            fromClient_ += bytes;
            upstream->write(bytes);
        });
        connect(upstream, &QTcpSocket::readyRead, this, [this, client, upstream, pending] {
            QByteArray bytes = upstream->readAll();
            if (!replacements_.isEmpty()) {
                *pending += bytes;
                const qsizetype end = pending->lastIndexOf('\n');
                if (end < 0)
                    return;
                // Whole lines go on and the rest waits: after "+OK\r\nST" the client gets
                // "+OK\r\n", and "ST" stays until "LS\r\n" completes a word that could otherwise
                // slip past the replacement.
                bytes = pending->left(end + 1);
                pending->remove(0, end + 1);
                for (const auto& [from, to] : std::as_const(replacements_))
                    bytes.replace(from, to);
            }
            client->write(bytes);
        });
        // When either side closes, the other is closed too, after its queued bytes are written.
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        upstream->connectToHost(host_, targetPort_);
    }
}

}  // namespace zarvo::test
