#include "windows/ReaderWindow.h"

#include "desktop/Accessible.h"
#include "desktop/BusyCursor.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Guarded.h"
#include "desktop/Placement.h"
#include "desktop/Shell.h"
#include "portal/Endpoints.h"
#include "windows/BarMover.h"
#include "windows/RowTexts.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>

#include <algorithm>

namespace zarvo::windows {

namespace {

const QString FetchingText = QStringLiteral("Məktubar Qəbul Olunur...");
const QString EmptyText = QStringLiteral("0 Məktub Qəbul Olundu.");
const QString ListedText = QStringLiteral("Məktubar Qəbul Olundu!!!");
const QString DeletedText = QStringLiteral("Məktub(lar) Serverdən Silindi");
const QString AskingText = QStringLiteral("Məktub(lar) Serverdən Silinsin?");
const QString LoginDelayText = QStringLiteral("Serverə Giriş Üçün %1 Saniyə Gözlənilir...");
// Opening a message at least this big (by the listing) shows its progress.
constexpr qint64 OpeningProgressBytes = 1024 * 1024;
const QString GoneText = QStringLiteral("Bu məktub artıq serverdə yoxdur; siyahı yeniləndi.");

const QString SaveFilter =
    QStringLiteral("Butun fayllar (*.*);;Rar fayl (*.rar);;Zip fayl (*.zip);;Tekst fayl (*.txt);;Word fayl (*.doc)");

// What each message row keeps beside its four texts.
enum RowRole {
    UidRole = Qt::UserRole,
    NumberRole,
    KeyRole,
    DateRole,
    SizeRole,
};

// Handlers that are not coroutines report their failure the same way the coroutines do.
template <typename F>
void reported(F&& f)
{
    try {
        f();
    } catch (...) {
        desktop::reportCurrentException();
    }
}

}  // namespace

ReaderWindow::~ReaderWindow() = default;

void ReaderWindow::connectSession()
{
    connect(&session_, &session::MailSession::waitingForLogin, this, &ReaderWindow::showLoginWait);
    connect(&session_, &session::MailSession::mailboxEmpty, this, &ReaderWindow::showEmpty);
    connect(&session_, &session::MailSession::messageGone, this, &ReaderWindow::clearMessageView);
    connect(&session_, &session::MailSession::listingStarted, this, &ReaderWindow::startListing);
    connect(&session_, &session::MailSession::rowListed, this, &ReaderWindow::addRow);
}

bool ReaderWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == messageList && type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            messageChosen();
            return true;
        }
    }
    // Reached by the keys, the file list chooses every file, as a click on it does: Ctrl+S then
    // saves them.
    if (watched == attachmentList && type == QEvent::FocusIn && !busy_) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            attachmentListClicked();
    }
    const bool mouse =
        type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    if (mouse && (watched == messageList->viewport() || watched == attachmentList->viewport())) {
        // While an operation runs a click does nothing at all, not even move the selection.
        if (busy_)
            return true;
        // A click anywhere on the file list selects every file, below the rows too.
        if (watched == attachmentList->viewport() && type == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            attachmentList->viewport()->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            attachmentList->viewport()->installEventFilter(this);
            attachmentListClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReaderWindow::runOperation(std::function<QCoro::Task<>()> operation)
{
    if (busy_)
        return;
    busy_ = true;
    desktop::runGuarded([this, operation = std::move(operation)]() -> QCoro::Task<> {
        auto done = qScopeGuard([this] {
            busy_ = false;
            // A listing's bar moves no more once its operation has ended.
            listingBar_.reset();
        });
        const desktop::BusyCursor waiting(this);
        co_await operation();
    });
}

// ---- Status panel ----

void ReaderWindow::setStatus(Status status)
{
    switch (status) {
    case Status::Fetching:
        statusText->setText(FetchingText);
        okButton->show();
        yesButton->hide();
        noButton->hide();
        break;
    case Status::Empty:
        statusText->setText(EmptyText);
        okButton->show();
        yesButton->hide();
        noButton->hide();
        progressBar->setValue(100);
        break;
    case Status::Listed:
        statusText->setText(ListedText);
        progressBar->setValue(100);
        break;
    case Status::Deleted:
        statusText->setText(DeletedText);
        okButton->show();
        yesButton->hide();
        noButton->hide();
        progressBar->setValue(100);
        break;
    case Status::Asking:
        statusText->setText(AskingText);
        okButton->hide();
        yesButton->show();
        noButton->show();
        progressBar->setValue(0);
        break;
    }
    statusPanel->show();
    statusPanel->raise();
    // The bar says what the panel says, not its percentage; the text is spoken as it changes.
    progressBar->setAccessibleName(statusText->text());
    desktop::accessible::announce(statusText);
    // The close question takes the focus on "Hə", as a question box would.
    if (status == Status::Asking)
        yesButton->setFocus(Qt::OtherFocusReason);
}

void ReaderWindow::okChosen() { statusPanel->hide(); }

void ReaderWindow::hideStatusPanel() { statusPanel->hide(); }

void ReaderWindow::showLoginWait(int secondsLeft)
{
    // Shown for the wait where it would open after it, beside the main window.
    if (secondsLeft > 0 && !isVisible())
        desktop::showOverMainWindow(this);
    setStatus(Status::Fetching);
    if (secondsLeft > 0)
        statusText->setText(LoginDelayText.arg(secondsLeft));
}

// ---- Rows ----

mail::HeaderRow ReaderWindow::identityOf(const QTreeWidgetItem* item)
{
    mail::HeaderRow row;
    row.uid = item->data(0, UidRole).toByteArray();
    row.number = item->data(0, NumberRole).toInt();
    row.from = item->text(0);
    row.subject = item->text(1);
    row.date = item->data(0, DateRole).toDateTime();
    row.size = item->data(0, SizeRole).toLongLong();
    return row;
}

QList<mail::HeaderRow> ReaderWindow::listedRows() const
{
    QList<mail::HeaderRow> rows;
    for (int i = 0; i < messageList->topLevelItemCount(); ++i)
        rows.append(identityOf(messageList->topLevelItem(i)));
    return rows;
}

QTreeWidgetItem* ReaderWindow::rowByKey(qint64 key) const
{
    for (int i = 0; i < messageList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = messageList->topLevelItem(i);
        if (item->data(0, KeyRole).toLongLong() == key)
            return item;
    }
    return nullptr;
}

void ReaderWindow::reportGone(std::exception_ptr refreshFailure)
{
    desktop::reportError(GoneText);
    if (refreshFailure)
        std::rethrow_exception(refreshFailure);
}

// ---- Opening ----

void ReaderWindow::clearAll()
{
    messageList->clear();
    clearMessageView();
}

void ReaderWindow::clearMessageView()
{
    // The message shown no longer is: its decoded files go now, not at the program's end.
    message_.ClearMessage();
    fromText->clear();
    subjectText->clear();
    attachmentList->clear();
    messageText->clear();
}

QCoro::Task<bool> ReaderWindow::reconnectAndList()
{
    setStatus(Status::Fetching);
    co_return co_await session_.reconnectAndList();
}

void ReaderWindow::showEmpty() { setStatus(Status::Empty); }

void ReaderWindow::startListing(int /*count*/)
{
    messageList->clear();
    message_.ClearMessage();
    listingBar_ = std::make_unique<BarMover>(progressBar);
}

void ReaderWindow::addRow(const mail::HeaderRow& row, int listed, int count)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, row.from);
    item->setText(1, row.subject);
    item->setText(2, rowDateText(row.date));
    item->setText(3, rowSizeText(row.size));
    item->setData(0, UidRole, row.uid);
    item->setData(0, NumberRole, row.number);
    item->setData(0, KeyRole, nextRowKey_++);
    item->setData(0, DateRole, row.date);
    item->setData(0, SizeRole, row.size);
    messageList->addTopLevelItem(item);
    // The rows show as they come, not once the last has arrived. The panel changes only at the
    // first row: restacking it for every row would cost more than the rows.
    if (listed == 1) {
        if (!isVisible())
            desktop::showOverMainWindow(this);
        setStatus(Status::Listed);
    }
    if (listingBar_)
        listingBar_->set(int(qint64(listed) * 100 / count));
}

// ---- Opening a message ----

void ReaderWindow::messageChosen()
{
    runOperation([this] { return openMessage(); });
}

QCoro::Task<> ReaderWindow::openMessage()
{
    QTreeWidgetItem* item = messageList->currentItem();
    if (!item || !item->isSelected())
        co_return;
    const mail::HeaderRow row = identityOf(item);
    clearMessageView();

    // A big message shows its progress in the status panel: bytes received against the size
    // from the listing.
    const bool showProgress = row.size >= OpeningProgressBytes;
    auto hideProgress = qScopeGuard([this, showProgress] {
        if (showProgress && statusText->text() == FetchingText)
            statusPanel->hide();
    });
    std::shared_ptr<BarMover> bar;
    std::function<void()> found;
    std::function<void(qint64)> progress;
    if (showProgress) {
        found = [this, &bar] {
            setStatus(Status::Fetching);
            bar = std::make_shared<BarMover>(progressBar);
        };
        progress = [&bar, size = row.size](qint64 received) {
            if (bar)
                bar->set(int(qMin<qint64>(100, received * 100 / size)));
        };
    }
    // A refused RETR leaves the fields empty and is no failure.
    const session::MailSession::Reached reached = co_await session_.open(row, message_, std::move(found), std::move(progress));
    if (!reached.found) {
        reportGone(reached.refreshFailure);
        co_return;
    }

    fromText->setText(message_.From());
    subjectText->setText(message_.Subject());
    // The body and every text part, in message order.
    messageText->setPlainText(message_.ReadableText());
    for (const mail::MessagePart& part : message_.Parts()) {
        if (part.kind == mail::MessagePart::Kind::Attachment) {
            auto* file = new QTreeWidgetItem(attachmentList);
            file->setText(0, part.fileName);
        }
    }
}

// ---- Attachments ----

void ReaderWindow::attachmentListClicked() { attachmentList->selectAll(); }

void ReaderWindow::saveAttachmentsChosen()
{
    if (busy_)
        return;
    reported([this] { saveAttachments(); });
}

void ReaderWindow::saveAttachments()
{
    if (attachmentList->selectedItems().isEmpty())
        return;
    // Copies: a dialog runs the event loop, and nothing may change the parts under us.
    const QList<mail::MessagePart> parts = message_.Parts();
    for (const mail::MessagePart& part : parts) {
        if (part.kind != mail::MessagePart::Kind::Attachment)
            continue;
        // Only ever a plain name: the dialog must not start outside the chosen folder.
        const QString proposed = QFileInfo(part.fileName).fileName();
        const std::optional<QString> path = desktop::FileDialogs::getSaveFileName(this, proposed, SaveFilter, QDir::homePath());
        if (!path)
            continue;
        // Never overwrites; a failure ends the saving here.
        message_.SaveAttachment(part, *path);
    }
}

// ---- Deleting ----

void ReaderWindow::deleteOneChosen()
{
    runOperation([this] { return deleteMessage(); });
}

QCoro::Task<> ReaderWindow::deleteMessage()
{
    QTreeWidgetItem* item = messageList->currentItem();
    if (!item || !item->isSelected())
        co_return;
    const mail::HeaderRow row = identityOf(item);
    const qint64 key = item->data(0, KeyRole).toLongLong();

    const session::MailSession::Reached reached = co_await session_.deleteOne(row);
    if (!reached.found) {
        reportGone(reached.refreshFailure);
        co_return;
    }
    // The row of the deleted message goes, whichever row the keys have selected meanwhile.
    if (QTreeWidgetItem* deleted = rowByKey(key))
        messageList->setCurrentItem(deleted);
    showOneDeleted();
}

void ReaderWindow::showOneDeleted()
{
    setStatus(Status::Deleted);
    clearMessageView();
    if (QTreeWidgetItem* item = messageList->currentItem())
        delete item;
    messageList->clearSelection();
    messageList->setCurrentItem(nullptr);
}

void ReaderWindow::deleteAllChosen()
{
    runOperation([this] { return deleteAll(); });
}

QCoro::Task<> ReaderWindow::deleteAll()
{
    // The list decides what goes; nothing is deleted unless every row is found.
    const session::MailSession::AllDeleted result = co_await session_.deleteAll(listedRows());
    if (result.outcome == session::MailSession::DeleteAll::NothingThere)
        co_return;
    if (result.outcome == session::MailSession::DeleteAll::Gone) {
        reportGone(result.refreshFailure);
        co_return;
    }
    messageList->clear();
    showAllDeleted();
}

void ReaderWindow::showAllDeleted()
{
    setStatus(Status::Deleted);
    clearMessageView();
}

// ---- Closing ----

void ReaderWindow::yesChosen() { deleteAllChosen(); }

void ReaderWindow::noChosen()
{
    if (busy_)
        return;
    statusPanel->hide();
    messageList->clear();
    attachmentList->clear();
    messageText->clear();
    message_.ClearMessage();
    close();
}

void ReaderWindow::closeEvent(QCloseEvent* event)
{
    if (session_.isWaitingForLogin()) {
        // Closing ends the wait for the server's LOGIN-DELAY; the rows it would have replaced go too.
        session_.cancelLoginWait();
        clearAll();
        event->accept();
        hideStatusPanel();
        return;
    }
    // The question is for mail still listed: an empty reader closes without it, so that a
    // screen reader does not speak a question nobody is asked.
    if (messageList->topLevelItemCount() != 0) {
        setStatus(Status::Asking);
        event->ignore();
        return;
    }
    event->accept();
    message_.ClearMessage();
    hideStatusPanel();
}

// ---- Banner ----

void ReaderWindow::openBanner() { desktop::OpenWithShell(portal::endpoints().sponsorAddress); }

}  // namespace zarvo::windows
