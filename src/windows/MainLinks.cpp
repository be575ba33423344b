#include "windows/Main.h"

#include "app/Forms.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/Pictures.h"
#include "desktop/Placement.h"
#include "desktop/Shell.h"
#include "portal/Endpoints.h"
#include "windows/ClickImage.h"
#include "windows/about.h"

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

void TForm1::connectLinks()
{
    const auto hover = [this](ClickImage* image, void (TForm1::*enter)(), void (TForm1::*leave)()) {
        connect(image, &ClickImage::mouseEntered, this, enter);
        connect(image, &ClickImage::mouseLeft, this, leave);
    };
    hover(inew, &TForm1::inewMouseEnter, &TForm1::inewMouseLeave);
    hover(imail, &TForm1::imailMouseEnter, &TForm1::imailMouseLeave);
    hover(iadduser, &TForm1::iadduserMouseEnter, &TForm1::iadduserMouseLeave);
    hover(ihelp, &TForm1::ihelpMouseEnter, &TForm1::ihelpMouseLeave);
    hover(ifind, &TForm1::ifindMouseEnter, &TForm1::ifindMouseLeave);

    connect(imail, &ClickImage::clicked, this, &TForm1::imailClick);
    connect(ihelp, &ClickImage::clicked, this, &TForm1::ihelpClick);
    connect(About, &QAction::triggered, this, &TForm1::AboutExecute);
    connect(ifind, &ClickImage::clicked, this, &TForm1::ifindClick);
    new ClickWatcher(Edit3, [this] { Edit3Click(); });
    connect(registert, &ClickImage::clicked, this, &TForm1::registertClick);
    connect(Websayt2, &QAction::triggered, this, &TForm1::Websayt2Click);
}

void TForm1::inewMouseEnter() { hoverPicture(inew, "pics\\newmail2.ico"); }
void TForm1::inewMouseLeave() { hoverPicture(inew, "pics\\newmail.ico"); }
void TForm1::imailMouseEnter() { hoverPicture(imail, "pics\\email2.ico"); }
void TForm1::imailMouseLeave() { hoverPicture(imail, "pics\\email.ico"); }
void TForm1::iadduserMouseEnter() { hoverPicture(iadduser, "pics\\adduser2.ico"); }
void TForm1::iadduserMouseLeave() { hoverPicture(iadduser, "pics\\adduser.ico"); }
void TForm1::ihelpMouseEnter() { hoverPicture(ihelp, "pics\\help2.ico"); }
void TForm1::ihelpMouseLeave() { hoverPicture(ihelp, "pics\\help.ico"); }
void TForm1::ifindMouseEnter() { plainHoverPicture(ifind, "pics\\find2.ico"); }
void TForm1::ifindMouseLeave() { plainHoverPicture(ifind, "pics\\find.ico"); }

void TForm1::imailClick()
{
    // The reader opens only once the login has enabled its action.
    if (Getmail->isEnabled())
        Getmail->trigger();
}

void TForm1::ihelpClick()
{
    if (!forms_ || !forms_->Form3)
        return;
    TForm3* about = forms_->Form3;
    about->skin.copyFrom(skin);
    about->skin.setActive(true);
    desktop::showOverMainWindow(about);
}

void TForm1::AboutExecute() { ihelpClick(); }

void TForm1::ifindClick()
{
    // The whole text, untrimmed, as the query's value: "&", "#" or "+" typed in it must not end
    // the value or start another.
    const QByteArray query = QUrl::toPercentEncoding(Edit3->text());
    desktop::OpenWithShell(portal::endpoints().searchPrefix + QString::fromLatin1(query));
}

void TForm1::Edit3Click()
{
    if (Edit3->text() == SearchPlaceholder)
        Edit3->clear();
}

void TForm1::registertClick() { desktop::OpenWithShell(portal::endpoints().registerUrl); }

void TForm1::Websayt2Click() { desktop::OpenWithShell(portal::endpoints().siteAddress); }

}  // namespace zarvo::windows
