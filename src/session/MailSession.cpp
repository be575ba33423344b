#include "session/MailSession.h"

#include "mail/MailError.h"
#include "mail/MessageFinder.h"
#include "mail/Timeouts.h"
#include "session/Account.h"

#include <QScopeGuard>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace zarvo::session {

using namespace std::chrono;

MailSession::MailSession(Account& account, QObject* parent) : QObject(parent), account_(account), pop_(new mail::Pop3Client(this))
{
    pop_->setObjectName(QStringLiteral("pop"));
    pop_->setServer(account_.pop3Server());
}

MailSession::~MailSession() = default;

// ---- Sign-in and the new-mail watch ----

QCoro::Task<int> MailSession::waitingCount()
{
    // STAT twice on purpose: the announcement shows the server's count asked anew, and the
    // conversation with the server (two STATs) is part of the login's behaviour.
    if (co_await pop_->MessageCount() == 0)
        co_return 0;
    const int asked = co_await pop_->MessageCount();
    co_return asked;
}

QCoro::Task<std::optional<int>> MailSession::signIn(std::filesystem::path settings, std::function<void()> accepted)
{
    // The whole sequence owns the client: nothing else talks to the server in between.
    auto lock = co_await pop_->lock().acquire();
    // A sign-in starts afresh: nothing listed for whoever signed in before is kept.
    listings_.clear();
    pop_->setLogin(account_.pop3Server());
    if (pop_->IsConnected())
        co_return std::nullopt;
    co_await pop_->Connect();
    // Connect throws on failure; the check is kept so that no step below can ever run
    // without a session.
    if (!pop_->IsConnected())
        co_return std::nullopt;
    accepted();
    account_.save(settings);
    const int waiting = co_await waitingCount();
    co_return waiting;
}

QCoro::Task<> MailSession::tick(std::function<void(int waiting)> show)
{
    tickWaiting_ = true;
    auto lock = co_await pop_->lock().acquire();
    tickWaiting_ = false;
    // Within the server's LOGIN-DELAY a new login would be refused: this tick is left out and
    // the next one checks.
    if (pop_->LoginDelayLeft() > milliseconds(0))
        co_return;
    // However slowly a server answers, the tick ends within its bound and frees the client.
    const auto bound = pop_->bound(mail::timeouts().tick, false);

    // Its goodbye lets the server remove what the reader marked for deletion. After a suspend
    // the old connection may be dead without a reset ever coming: the goodbye waits a few
    // seconds at most and its failure is nobody's concern, since the new connection tells.
    if (pop_->IsConnected())
        co_await pop_->DisconnectQuietly();

    // As at login: the check guards against a session-less Connect.
    auto count = [this, &show]() -> QCoro::Task<> {
        co_await pop_->Connect();
        if (pop_->IsConnected())
            show(co_await waitingCount());
    };
    bool failed = false;
    bool tooEarly = false;
    try {
        co_await count();
    } catch (const mail::LoginDelayError&) {
        tooEarly = true;  // the server wants more time since a login this client did not see
    } catch (...) {
        failed = true;
    }
    // One more try, unguarded, that counts as the first would: its failure ("Already
    // connected." when the first failure came after connecting) goes to the caller, and the
    // next tick starts over. A login refused as too early is not tried again: the next tick does.
    if (failed && !tooEarly)
        co_await count();
}

// ---- The reader ----

mail::MailError MailSession::loginDelayRefusal() const
{
    return mail::MailError(QStringLiteral("The POP3 server %1 accepts the next login in %2 seconds; try again then.")
                               .arg(pop_->Host())
                               .arg(ceil<seconds>(pop_->LoginDelayLeft()).count()));
}

QCoro::Task<bool> MailSession::waitOutLoginDelay()
{
    if (pop_->LoginDelayLeft() <= milliseconds(0))
        co_return true;
    if (pop_->LoginDelayLeft() > MaxLoginWait)
        throw loginDelayRefusal();
    waitingForLogin_ = true;
    loginWaitCancelled_ = false;
    auto done = qScopeGuard([this] { waitingForLogin_ = false; });
    for (milliseconds left; (left = pop_->LoginDelayLeft()) > milliseconds(0);) {
        if (loginWaitCancelled_)
            co_return false;
        emit waitingForLogin(int(ceil<seconds>(left).count()));
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::min(left, milliseconds(250)));
        co_await qCoro(pause).waitForTimeout();
    }
    if (loginWaitCancelled_)
        co_return false;
    emit waitingForLogin(0);
    co_return true;
}

QCoro::Task<bool> MailSession::reconnectAndList()
{
    // A wait for the server's LOGIN-DELAY holds nothing: the exit and the watch go on meanwhile.
    if (!pop_->IsConnected() || pop_->HasDeletions()) {
        if (!co_await waitOutLoginDelay())
            co_return false;
    }
    auto lock = co_await pop_->lock().acquire();
    // Within the server's LOGIN-DELAY a new login would be refused (Cyrus): a session that young
    // lists as it is, unless messages were deleted over it, whose end makes them go.
    const bool young = pop_->IsConnected() && pop_->LoginDelayLeft() > milliseconds(0);
    if (!young || pop_->HasDeletions()) {
        // Ending the old connection lets the server remove what was deleted over it.
        if (pop_->IsConnected())
            co_await pop_->Disconnect();
        if (!co_await waitOutLoginDelay())
            co_return false;
        co_await pop_->Connect();
    }
    // Over one connection the mailbox does not change, so one count answers both tests and
    // the listing; a listing from memory has its ids and sizes asked with it.
    const int count = co_await listings_.count(*pop_);
    if (count == 0) {
        listed_ = 0;
        emit mailboxEmpty();
        emit countChanged(0);
    } else {
        co_await listRows(count);
    }
    co_return true;
}

QCoro::Task<> MailSession::listMessages()
{
    const int count = co_await listings_.count(*pop_);
    co_await listRows(count);
}

QCoro::Task<> MailSession::listRows(int count)
{
    listed_ = 0;
    emit listingStarted(count);
    // Pipelined where the server allows; each row is handed on as it comes (those listed
    // before, at once), so a failure halfway keeps the rows before it.
    co_await listings_.list(*pop_, count, [this, count](const mail::HeaderRow& row) {
        ++listed_;
        emit rowListed(row, listed_, count);
    });
}

QCoro::Task<> MailSession::refreshAfterGone(std::exception_ptr& failure)
{
    try {
        emit messageGone();
        co_await listMessages();
    } catch (...) {
        failure = std::current_exception();
    }
}

QCoro::Task<> MailSession::connectIfLost()
{
    // An operation before this one lost the connection (a message past its size bound, a line
    // that broke): this one signs in again rather than fail with "Not connected.". The rows find
    // their messages by identity, whatever the new connection numbers them.
    if (pop_->IsConnected())
        co_return;
    // A login now would be refused; the user hears when one will not be.
    if (pop_->LoginDelayLeft() > milliseconds(0))
        throw loginDelayRefusal();
    co_await pop_->Connect();
}

QCoro::Task<MailSession::Reached> MailSession::withRowMessage(mail::HeaderRow row, std::function<QCoro::Task<>(int number)> act)
{
    auto lock = co_await pop_->lock().acquire();
    co_await connectIfLost();
    mail::MessageFinder finder(*pop_);
    Reached reached;
    if (co_await finder.withMessage(row, std::move(act)))
        co_return reached;
    reached.found = false;
    co_await refreshAfterGone(reached.refreshFailure);
    co_return reached;
}

QCoro::Task<MailSession::Reached> MailSession::open(mail::HeaderRow row, mail::MailMessage& message, std::function<void()> found,
                                                    std::function<void(qint64 received)> progress)
{
    const qint64 size = row.size;
    const Reached reached = co_await withRowMessage(
        std::move(row),
        [this, &message, size, found = std::move(found), progress = std::move(progress)](int number) mutable -> QCoro::Task<> {
            if (found)
                found();
            // The message may take no more room than its listed size allows. A refused RETR (the
            // message taken by another program meanwhile, a fault of the server's) leaves the
            // message as it was and is told with the server's words, not shown as an empty message.
            if (!co_await pop_->FetchMessage(number, message, std::move(progress), size))
                throw mail::MailError(
                    QStringLiteral("Məktub serverdən alına bilmədi. Serverin cavabı: %1").arg(pop_->fetchRefusal()));
        });
    co_return reached;
}

QCoro::Task<MailSession::Reached> MailSession::deleteOne(mail::HeaderRow row)
{
    const Reached reached =
        co_await withRowMessage(std::move(row), [this](int number) -> QCoro::Task<> { co_await pop_->DeleteMessage(number); });
    if (reached.found) {
        listed_ = std::max(0, listed_ - 1);
        emit countChanged(listed_);
    }
    co_return reached;
}

QCoro::Task<MailSession::AllDeleted> MailSession::deleteAll(QList<mail::HeaderRow> rows)
{
    AllDeleted result;
    {
        auto lock = co_await pop_->lock().acquire();
        co_await connectIfLost();
        if (co_await pop_->MessageCount() == 0)
            co_return result;
        // The list decides what goes; nothing is deleted unless every row is found.
        mail::MessageFinder finder(*pop_);
        if (!co_await finder.deleteAll(rows)) {
            result.outcome = DeleteAll::Gone;
            co_await refreshAfterGone(result.refreshFailure);
            co_return result;
        }
    }
    result.outcome = DeleteAll::Deleted;
    listed_ = 0;
    emit countChanged(0);
    co_return result;
}

// ---- The end ----

QCoro::Task<> MailSession::end() { co_await end(mail::goodbyeTimeout()); }

QCoro::Task<> MailSession::end(std::chrono::milliseconds limit)
{
    auto lock = co_await pop_->lock().acquire();
    listings_.clear();
    // Bounded: a server that does not answer its goodbye in time does not keep the program.
    co_await pop_->DisconnectAtExit(limit);
}

void MailSession::abort()
{
    // A wait for the server's LOGIN-DELAY ends too: no sign-in follows it.
    loginWaitCancelled_ = true;
    pop_->Abort();
}

}  // namespace zarvo::session
