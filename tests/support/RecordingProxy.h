#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>

namespace zarvo::test {

// A relay on 127.0.0.1 in front of a real server that keeps every byte the client sent, as
// anyone on the network between them sees it. It may also play the man in the middle and
// change words in the server's lines ("STLS" into "XXXX") before the client reads them.
class RecordingProxy : public QObject {
    Q_OBJECT
public:
    RecordingProxy(const QString& host, quint16 port, QObject* parent = nullptr);

    quint16 port() const { return server_.serverPort(); }
    // The server's lines reach the client with each `from` replaced by `to`. Only for
    // conversations that stay in clear: lines are held until they are whole.
    void tamper(const QByteArray& from, const QByteArray& to) { replacements_.append({from, to}); }
    void stopTampering() { replacements_.clear(); }  // for the lines that come from now on

    QByteArray fromClient() const { return fromClient_; }  // of every connection, in order
    int connectionCount() const { return connections_; }

private:
    void onNewConnection();

    QTcpServer server_;
    QString host_;
    quint16 targetPort_;
    QList<QPair<QByteArray, QByteArray>> replacements_;
    QByteArray fromClient_;
    int connections_ = 0;
};

}  // namespace zarvo::test
