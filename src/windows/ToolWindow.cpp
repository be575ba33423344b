#include "windows/ToolWindow.h"

#include <QEvent>
#include <QFont>
#include <QTimer>
#include <QWidget>

namespace zarvo::windows {

namespace {

class RunWhileShown : public QObject {
public:
    RunWhileShown(QWidget* window, QTimer* timer, std::function<void()> check)
        : QObject(timer)
        , timer_(timer)
        , check_(std::move(check))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            check_();
            timer_->start();
        } else if (event->type() == QEvent::Hide) {
            timer_->stop();
        }
        return false;
    }

private:
    QTimer* timer_;
    std::function<void()> check_;
};

}  // namespace

void setupToolWindow(QWidget* window, const QString& objectName, const QString& caption, int width, int height)
{
    window->setObjectName(objectName);
    window->setWindowTitle(caption);
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint);
    window->setFixedSize(width, height);
    applyWindowFont(window);
}

void applyWindowFont(QWidget* window)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    window->setFont(font);
}

QTimer* buttonStateTimer(QWidget* window, std::function<void()> check)
{
    auto* timer = new QTimer(window);
    timer->setObjectName(QStringLiteral("Timer1"));
    timer->setInterval(500);
    QObject::connect(timer, &QTimer::timeout, window, check);
    new RunWhileShown(window, timer, std::move(check));
    return timer;
}

}  // namespace zarvo::windows
