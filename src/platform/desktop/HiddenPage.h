#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

namespace zarvo::desktop {

// Stands in for the hidden web view: loads a page out of sight; nothing is read back.
class HiddenPage : public QObject {
    Q_OBJECT
public:
    explicit HiddenPage(QObject* parent = nullptr);
    void Navigate(const QString& url);
    QString lastUrl() const { return lastUrl_; }

private:
    QNetworkAccessManager* net_ = nullptr;
    QString lastUrl_;
};

}  // namespace zarvo::desktop
