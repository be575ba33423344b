#include "desktop/ErrorReport.h"

#include "desktop/OwnTexts.h"
#include "desktop/Placement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <utility>
#include <vector>

namespace zarvo::desktop {

namespace {

std::vector<ErrorCapture*>& captures()
{
    static std::vector<ErrorCapture*> stack;
    return stack;
}

QStringList& unexpectedReports()
{
    static QStringList list;
    return list;
}

bool& showBoxesForTesting()
{
    static bool show = false;
    return show;
}

// A box on these platforms would never be seen or closed; the report would go unnoticed.
bool canShowBox()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    if (showBoxesForTesting())
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// A message box settles its size only as it is shown, and the window manager adds its frame
// after that: each time its size changes it is placed again. It cannot be resized by the user.
class KeepOver : public QObject {
public:
    KeepOver(QWidget* box, QWidget* over) : QObject(box), over_(over) { box->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            centreOver(box, over_);
        // The window manager's frame can push a placed box over the screen's edge.
        else if (event->type() == QEvent::Move && box->screen()
                 && !box->screen()->availableGeometry().contains(box->frameGeometry()))
            centreOver(box, over_);
        return false;
    }

private:
    QPointer<QWidget> over_;
};

bool shown(const QWidget* w)
{
    if (!w || !w->isVisible() || w->isMinimized())
        return false;
    // A Wayland compositor never tells the program that it minimised a window, and a box
    // transient for one would go with it: there only a window with the focus is surely on screen.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")) || w->isActiveWindow();
}

// The window the box belongs to: the one given, the program's active window, or the main
// window; null when none of them is on screen.
QWidget* ownerWindow(QWidget* owner)
{
    if (owner)
        owner = owner->window();
    if (!shown(owner)) {
        owner = QApplication::activeWindow();
        // Another report's box is no owner: boxes of their own stay apart.
        if (qobject_cast<QMessageBox*>(owner))
            owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    }
    if (!shown(owner))
        owner = mainWindow();
    return shown(owner) ? owner : nullptr;
}

}  // namespace

QString withFullStop(const QString& text)
{
    QString out = text;
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    if (!out.endsWith(QLatin1Char('.')))
        out += QLatin1Char('.');
    return out;
}

namespace {
bool& silenced()
{
    static bool value = false;
    return value;
}
}  // namespace

void setReportsSilenced(bool value) { silenced() = value; }

QWidget* showReport(const QString& text, QWidget* owner)
{
    const QString full = withFullStop(inUsersLanguage(text));
    if (silenced()) {
        std::fprintf(stderr, "ZARVO! Live error report: %s\n", full.toUtf8().constData());
        return nullptr;
    }
    if (!captures().empty()) {
        captures().back()->reports_.append(full);
        return nullptr;
    }
    if (!canShowBox()) {
        std::fprintf(stderr, "ZARVO! Live error report: %s\n", full.toUtf8().constData());
        unexpectedReports().append(full);
        return nullptr;
    }
    QWidget* parent = ownerWindow(owner);
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("ZARVO! Live"), full, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("errorReport"));
    // What a server said reaches the box: as words, never as markup that Qt would render.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The desktop theme's picture on "OK" overran the skin's button frame; no other button of
    // the program has one.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->setIcon(QIcon());
    // Modal without a loop of its own: a report while one is open adds a box, never a level of
    // nesting, and timers and sockets go on as before.
    box->setWindowModality(Qt::ApplicationModal);
    // The main window stays on top of everything; a box under it would be hidden.
    if (!parent || parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->adjustSize();
    centreOver(box, parent);
    new KeepOver(box, parent);
    box->show();
    box->raise();
    box->activateWindow();
    // Placed again once the window manager has framed it.
    for (const int ms : {100, 500})
        QTimer::singleShot(ms, box, [box, over = QPointer<QWidget>(parent)] { centreOver(box, over); });
    return box;
}

void reportError(const QString& text, QWidget* owner) { showReport(text, owner); }

void setShowBoxesForTesting(bool show) { showBoxesForTesting() = show; }

void SingleReport::report(const QString& text, QWidget* owner)
{
    if (isShowing()) {
        std::fprintf(stderr, "ZARVO! Live error report (its box is still open): %s\n", withFullStop(text).toUtf8().constData());
        return;
    }
    box_ = showReport(text, owner);
}

namespace {

// What the exception being handled says; "Unknown error" for one that says nothing, or none.
QString currentExceptionText()
{
    if (!std::current_exception())
        return QStringLiteral("Unknown error");
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

void SingleReport::reportCurrentException(QWidget* owner) { report(currentExceptionText(), owner); }

void reportException(const std::exception& e) { reportError(QString::fromUtf8(e.what())); }

void reportCurrentException() { reportError(currentExceptionText()); }

ErrorCapture::ErrorCapture() { captures().push_back(this); }

ErrorCapture::~ErrorCapture() { std::erase(captures(), this); }

QStringList ErrorCapture::takeAll() { return std::exchange(reports_, {}); }

QStringList takeUnexpectedReportsForTesting() { return std::exchange(unexpectedReports(), {}); }

}  // namespace zarvo::desktop
