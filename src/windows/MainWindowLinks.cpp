#include "windows/MainWindow.h"

#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/Pictures.h"
#include "desktop/Placement.h"
#include "desktop/Shell.h"
#include "portal/Endpoints.h"
#include "windows/AboutWindow.h"
#include "windows/ClickImage.h"
#include "windows/Forms.h"

#include <QAction>
#include <QLineEdit>
#include <QMouseEvent>
#include <QUrl>
#include <functional>

namespace zarvo::windows {

namespace {

const QString SearchPlaceholder = QStringLiteral("Googleda axtar...");

// Calls back on a left click into the watched widget, and only on one: a line edit has no
// click event of its own, and taking the focus by keyboard must not count.
class ClickWatcher : public QObject {
public:
    ClickWatcher(QWidget* watched, std::function<void()> onClick) : QObject(watched), onClick_(std::move(onClick))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            auto* widget = static_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint()))
                onClick_();
        }
        return false;
    }

private:
    std::function<void()> onClick_;
};

// A hover picture is read from disk at every event; a file that cannot be loaded is reported
// and the image keeps what it shows.
void hoverPicture(QLabel* image, const char* file)
{
    try {
        desktop::LoadPictureWide(image, desktop::exePath(QLatin1String(file)));
    } catch (...) {
        desktop::reportCurrentException();
    }
}

void plainHoverPicture(QLabel* image, const char* file)
{
    try {
        image->setPixmap(desktop::loadPicture(desktop::exePath(QLatin1String(file))));
    } catch (...) {
        desktop::reportCurrentException();
    }
}

}  // namespace

void MainWindow::connectLinks()
{
    const auto hover = [this](ClickImage* image, void (MainWindow::*enter)(), void (MainWindow::*leave)()) {
        connect(image, &ClickImage::mouseEntered, this, enter);
        connect(image, &ClickImage::mouseLeft, this, leave);
    };
    hover(composeImage, &MainWindow::lightComposeImage, &MainWindow::dimComposeImage);
    hover(readerImage, &MainWindow::lightReaderImage, &MainWindow::dimReaderImage);
    hover(addContactImage, &MainWindow::lightAddContactImage, &MainWindow::dimAddContactImage);
    hover(aboutImage, &MainWindow::lightAboutImage, &MainWindow::dimAboutImage);
    hover(searchImage, &MainWindow::lightSearchImage, &MainWindow::dimSearchImage);

    connect(readerImage, &ClickImage::clicked, this, &MainWindow::readerImageClicked);
    connect(aboutImage, &ClickImage::clicked, this, &MainWindow::showAbout);
    connect(aboutAction, &QAction::triggered, this, &MainWindow::aboutChosen);
    connect(searchImage, &ClickImage::clicked, this, &MainWindow::search);
    new ClickWatcher(searchEdit, [this] { clearSearchHint(); });
    connect(registerLink, &ClickImage::clicked, this, &MainWindow::openRegistration);
    // The pictures that act as buttons come after the design's tab order (the login fields, then
    // the search field): the search picture, then the registration link.
    setTabOrder(searchEdit, searchImage);
    setTabOrder(searchImage, registerLink);
    connect(websiteItem, &QAction::triggered, this, &MainWindow::openWebsite);
}

void MainWindow::lightComposeImage() { hoverPicture(composeImage, "pics\\newmail2.ico"); }
void MainWindow::dimComposeImage() { hoverPicture(composeImage, "pics\\newmail.ico"); }
void MainWindow::lightReaderImage() { hoverPicture(readerImage, "pics\\email2.ico"); }
void MainWindow::dimReaderImage() { hoverPicture(readerImage, "pics\\email.ico"); }
void MainWindow::lightAddContactImage() { hoverPicture(addContactImage, "pics\\adduser2.ico"); }
void MainWindow::dimAddContactImage() { hoverPicture(addContactImage, "pics\\adduser.ico"); }
void MainWindow::lightAboutImage() { hoverPicture(aboutImage, "pics\\help2.ico"); }
void MainWindow::dimAboutImage() { hoverPicture(aboutImage, "pics\\help.ico"); }
void MainWindow::lightSearchImage() { plainHoverPicture(searchImage, "pics\\find2.ico"); }
void MainWindow::dimSearchImage() { plainHoverPicture(searchImage, "pics\\find.ico"); }

void MainWindow::readerImageClicked()
{
    // The reader opens only once the login has enabled its action.
    if (readMailAction->isEnabled())
        readMailAction->trigger();
}

void MainWindow::showAbout()
{
    if (!forms_ || !forms_->about)
        return;
    AboutWindow* about = forms_->about;
    about->skin.copyFrom(skin);
    about->skin.setActive(true);
    desktop::showOverMainWindow(about);
}

void MainWindow::aboutChosen() { showAbout(); }

void MainWindow::search()
{
    // The whole text, untrimmed, as the query's value: "&", "#" or "+" typed in it must not end
    // the value or start another.
    const QByteArray query = QUrl::toPercentEncoding(searchEdit->text());
    desktop::OpenWithShell(portal::endpoints().searchPrefix + QString::fromLatin1(query));
}

void MainWindow::clearSearchHint()
{
    if (searchEdit->text() == SearchPlaceholder)
        searchEdit->clear();
}

void MainWindow::openRegistration() { desktop::OpenWithShell(portal::endpoints().registerUrl); }

void MainWindow::openWebsite() { desktop::OpenWithShell(portal::endpoints().siteAddress); }

}  // namespace zarvo::windows
