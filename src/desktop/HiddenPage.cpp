#include "desktop/HiddenPage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace zarvo::desktop {

HiddenPage::HiddenPage(QObject* parent) : QObject(parent), net_(new QNetworkAccessManager(this)) {}

void HiddenPage::Navigate(const QString& url)
{
    lastUrl_ = url;
    if (reply_)
        reply_->abort();  // finished() fires and deletes it

    const QUrl target(url, QUrl::TolerantMode);
    if (!target.isValid() || target.isRelative())
        return;
    QNetworkRequest request(target);
    request.setTransferTimeout(transferTimeoutMs_);
    QNetworkReply* reply = net_->get(request);
    reply_ = reply;
    // The body is not wanted: drop it as it comes so nothing piles up.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply_ == reply)
            reply_.clear();
        emit finished();
    });
}

}  // namespace zarvo::desktop
