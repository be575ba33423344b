#include "desktop/TrayIcon.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

namespace zarvo::desktop {

namespace {

// Cut to at most n UTF-16 units without splitting a surrogate pair.
QString cut(const QString& text, int n)
{
    if (text.size() <= n)
        return text;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QSystemTrayIcon::MessageIcon messageIcon(TrayIcon::BalloonIcon icon)
{
    switch (icon) {
    case TrayIcon::BalloonIcon::Information:
        return QSystemTrayIcon::Information;
    case TrayIcon::BalloonIcon::Warning:
        return QSystemTrayIcon::Warning;
    case TrayIcon::BalloonIcon::Error:
        return QSystemTrayIcon::Critical;
    case TrayIcon::BalloonIcon::None:
        break;
    }
    return QSystemTrayIcon::NoIcon;
}

}  // namespace

TrayIcon::TrayIcon(QWidget* mainWindow, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow), tray_(new QSystemTrayIcon(this))
{
    tray_->setObjectName(QStringLiteral("tray"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit doubleClicked();
    });
    if (mainWindow_)
        mainWindow_->installEventFilter(this);
}

// An event filter that goes away is dropped by Qt itself.
TrayIcon::~TrayIcon() = default;

void TrayIcon::setContextMenu(QMenu* menu) { tray_->setContextMenu(menu); }

void TrayIcon::setIcon(const QIcon& icon)
{
    showIcon(icon);
    shownKey_.reset();
}

void TrayIcon::showIcon(const QIcon& icon)
{
    tray_->setIcon(icon);
    tray_->show();
}

QIcon TrayIcon::icon() const { return tray_->icon(); }

bool TrayIcon::trayAvailable() const
{
    if (trayOverride_)
        return *trayOverride_;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutSeconds, BalloonIcon icon)
{
    lastBalloon_.title = cut(title, MaxBalloonTitle);
    lastBalloon_.text = cut(text, MaxBalloonText);
    lastBalloon_.timeoutMs = std::clamp(timeoutSeconds, 0, 255) * 1000;
    lastBalloon_.icon = icon;
    ++balloonCount_;
    // A new message takes the place of the one on show, both for Qt's own balloon and for
    // desktop notifications.
    tray_->showMessage(lastBalloon_.title, lastBalloon_.text, messageIcon(icon), lastBalloon_.timeoutMs);
}

void TrayIcon::SetTrayIconFile(const QString& path)
{
    QString file = path;
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        throw std::runtime_error(QStringLiteral("Cannot open icon file %1").arg(path).toStdString());
    // The watch sets the same icon on every tick that finds mail: a file already loaded (and
    // unchanged since) is not read again, and the icon on show is not handed to the tray again,
    // so weeks of ticks keep one set of pixmaps.
    const IconKey key{info.absoluteFilePath(), info.lastModified(), info.size()};
    auto cached = loaded_.constFind(key.path);
    if (cached == loaded_.cend() || !(cached->key == key)) {
        QImageReader reader(file);
        if (!reader.canRead())
            throw std::runtime_error(QStringLiteral("Invalid icon file %1").arg(path).toStdString());
        // QIcon takes every size the file holds.
        const QIcon loaded(file);
        if (loaded.availableSizes().isEmpty())
            throw std::runtime_error(QStringLiteral("Invalid icon file %1").arg(path).toStdString());
        cached = loaded_.insert(key.path, {key, loaded});
    }
    iconFile_ = path;
    if (shownKey_ && *shownKey_ == key)
        return;
    showIcon(cached->icon);
    shownKey_ = key;
}

void TrayIcon::ShowMainWindow()
{
    if (!mainWindow_)
        return;
    if (mainWindow_->isMinimized())
        mainWindow_->showNormal();
    else
        mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void TrayIcon::HideMainWindow()
{
    if (!mainWindow_)
        return;
    if (trayAvailable())
        mainWindow_->hide();
    else
        mainWindow_->showMinimized();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    // Minimise to tray: once minimised, the window leaves the task bar too. Not done from
    // inside the state change itself; and never without a tray to come back through.
    if (watched == mainWindow_ && event->type() == QEvent::WindowStateChange && mainWindow_->isMinimized() &&
        trayAvailable()) {
        QTimer::singleShot(0, mainWindow_, [w = mainWindow_.data()] {
            if (w->isMinimized())
                w->hide();
        });
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zarvo::desktop
