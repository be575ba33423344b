#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

namespace zarvo::desktop {

// Loads a page out of sight (the portal's page after login); nothing is read back. A new
// Navigate drops a load still going; a load that stalls is given up after transferTimeoutMs.
class HiddenPage : public QObject {
    Q_OBJECT
public:
    explicit HiddenPage(QObject* parent = nullptr);
    void Navigate(const QString& url);
    QString lastUrl() const { return lastUrl_; }

    void setTransferTimeoutMs(int ms) { transferTimeoutMs_ = ms; }
    bool isLoading() const { return !reply_.isNull(); }

signals:
    // The load ended: fetched, failed or given up. For tests.
    void finished();

private:
    QNetworkAccessManager* net_ = nullptr;
    QString lastUrl_;
    QPointer<QNetworkReply> reply_;
    int transferTimeoutMs_ = 30000;
};

}  // namespace zarvo::desktop
