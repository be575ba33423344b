#include "windows/MainWindow.h"

#include "desktop/BusyCursor.h"
#include "desktop/ErrorReport.h"
#include "mail/Timeouts.h"
#include "session/MailSession.h"
#include "windows/ComposeWindow.h"
#include "windows/Forms.h"
#include "windows/NewsWindow.h"
#include "windows/SendFileWindow.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace zarvo::windows {

namespace {

using namespace std::chrono_literals;

// Waits in short steps of the event loop until done() or the deadline; true when done.
QCoro::Task<bool> waitUntil(std::function<bool()> done, QDeadlineTimer deadline)
{
    while (!done()) {
        if (deadline.hasExpired())
            co_return false;
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(10ms);
        co_await qCoro(pause).waitForTimeout();
    }
    co_return true;
}

}  // namespace

QList<SendWindow*> MainWindow::sendWindows() const
{
    QList<SendWindow*> windows;
    for (SendWindow* w : std::initializer_list<SendWindow*>{forms_->compose, forms_->news, forms_->sendFile}) {
        if (w)
            windows.append(w);
    }
    return windows;
}

QCoro::Task<bool> MainWindow::endSends()
{
    const QList<SendWindow*> windows = sendWindows();
    auto noneSending = [windows] {
        return std::none_of(windows.begin(), windows.end(), [](const SendWindow* w) { return w->isSending(); });
    };
    if (noneSending())
        co_return false;
    {
        // A send near its end gets a moment to finish.
        const desktop::BusyCursor busy(this);
        if (co_await waitUntil(noneSending, QDeadlineTimer(mail::SendAtExit)))
            co_return false;
    }
    // Dropped before its final ".": the server has not taken the mail, and the user must know.
    for (SendWindow* w : windows) {
        if (w->isSending())
            w->abandonSend();
    }
    const QPointer<QWidget> box(desktop::showReport(
        QStringLiteral("Məktub göndərilmədi: proqram bağlananda göndərmə hələ bitməmişdi. Proqramı yenidən açıb məktubu "
                       "təkrar göndərin."),
        this));
    // The program ends once the words are read: a box would go with it.
    co_await waitUntil([box] { return box.isNull() || !box->isVisible(); }, QDeadlineTimer(QDeadlineTimer::Forever));
    co_return true;
}

QCoro::Task<> MainWindow::exitSequence()
{
    // A second Exit while the first still says goodbye to the server changes nothing.
    if (exiting_)
        co_return;
    exiting_ = true;
    // A failed step stops the exit; choosing Exit again starts over.
    auto startOver = qScopeGuard([this] { exiting_ = false; });

    saveContactList();
    // The program ends within mail::ExitBound, whatever a server does.
    QDeadlineTimer deadline(mail::ExitBound);
    if (co_await endSends())
        deadline = QDeadlineTimer(mail::ExitBound - mail::SendAtExit);
    if (session_.busy()) {
        // An operation waits on the server (a tick on a slow server, the reader): it ends now,
        // without its turn being waited for. What it fails with is nobody's concern any more.
        desktop::setReportsSilenced(true);
        session_.abort();
    }
    // The goodbye takes what is left of the bound: a silent server does not keep the program.
    if (co_await waitUntil([this] { return !session_.busy(); }, deadline))
        co_await session_.end(std::max(std::chrono::milliseconds(deadline.remainingTime()), 0ms));
    // Nothing signs in after the goodbye: a check that came meanwhile and waits its turn fails
    // at once, and the reader's wait for LOGIN-DELAY ends, rather than talk to the server while
    // the program ends or be left waiting when its windows go.
    mailWatchTimer->stop();
    desktop::setReportsSilenced(true);
    session_.abort();
    co_await waitUntil([this] { return !session_.busy() && !session_.tickWaiting() && !session_.isWaitingForLogin(); }, deadline);
    startOver.dismiss();
    emit applicationEndRequested();
}

}  // namespace zarvo::windows
