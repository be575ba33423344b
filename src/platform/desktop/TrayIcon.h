#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace zarvo::desktop {

// The notification-area icon. Works without a tray too: tests drive it through its signals
// and read back what it showed.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class BalloonIcon { None, Information, Warning, Error };

    explicit TrayIcon(QWidget* mainWindow, QObject* parent = nullptr);
    ~TrayIcon() override;

    void setContextMenu(QMenu* menu);
    void setIcon(const QIcon& icon);

    // Any balloon on show is taken down first; title cut to 63, text to 255 characters.
    void ShowBalloon(const QString& title, const QString& text, int timeoutSeconds, BalloonIcon icon);
    // Throws std::runtime_error with a clear text when the file is missing or not an icon.
    void SetTrayIconFile(const QString& path);
    void ShowMainWindow();
    void HideMainWindow();

    bool trayAvailable() const;

    // What the icon shows now, for tests and for the tray-less fallback.
    QString iconFile() const { return iconFile_; }
    struct Balloon {
        QString title, text;
        int timeoutMs = 0;
        BalloonIcon icon = BalloonIcon::None;
    };
    const Balloon& lastBalloon() const { return lastBalloon_; }
    int balloonCount() const { return balloonCount_; }

signals:
    void doubleClicked();

private:
    QWidget* mainWindow_;
    QSystemTrayIcon* tray_;
    QString iconFile_;
    Balloon lastBalloon_;
    int balloonCount_ = 0;
};

}  // namespace zarvo::desktop
