/*
 * Answers HTTP on a free loopback port from within the test's own event loop. Each accepted socket
 * collects its request head across reads; once the head is whole, its first two words go into
 * requests_ and the fixed page is sent.
 */
#include "support/PortalServer.h"

#include <QCoreApplication>
#include <QTcpSocket>

namespace zarvo::test {

PortalServer::PortalServer(QObject* parent) : QObject(parent)
{
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // One request a connection: the head is all that is read.
                QByteArray head = s->property("head").toByteArray() + s->readAll();
                // A head may arrive in pieces, so what has come so far is kept on the socket
                // itself and goes away with it.
                s->setProperty("head", head);
                if (!head.contains("\r\n\r\n"))
                    return;
                const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
                requests_ << QString::fromLatin1(words.value(0) + ' ' + words.value(1));
                const QByteArray body = "<!DOCTYPE html>\n<html><head><title>ZARVO</title></head><body></body></html>\n";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
                         + "\r\nConnection: close\r\n\r\n" + body);
                // The socket closes only after the queued page is written, so the client gets the
                // whole body.
                s->disconnectFromHost();
            });
        }
    });
}

QString PortalServer::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

PortalServer& portalPages()
{
    // Owned by the application, so it goes before the event loop's objects do.
    static PortalServer* pages = new PortalServer(QCoreApplication::instance());
    return *pages;
}

}  // namespace zarvo::test
