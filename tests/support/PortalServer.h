#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

namespace zarvo::test {

// The portal's web pages on loopback: every request is answered with a small page and noted
// ("GET /path?query"), so that a test sees what the program asked of the web, and nothing of
// it goes further than this machine.
class PortalServer : public QObject {
    Q_OBJECT
public:
    explicit PortalServer(QObject* parent = nullptr);

    bool isListening() const { return server_.isListening(); }
    // "http://127.0.0.1:PORT", without a trailing slash.
    QString url() const;
    QStringList requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    QTcpServer server_;
    QStringList requests_;
};

// The pages every window test of the process shares, started at first use; test::setEndpoints
// points the portal's web addresses at them.
PortalServer& portalPages();

}  // namespace zarvo::test
