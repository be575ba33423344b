#include "windows/ReaderWindow.h"

#include "desktop/Accessible.h"
#include "desktop/BusyCursor.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Guarded.h"
#include "desktop/ListFocus.h"
#include "desktop/Placement.h"
#include "desktop/Shell.h"
#include "mail/PlainFileName.h"
#include "portal/Endpoints.h"
#include "windows/BarMover.h"
#include "windows/ReaderListModel.h"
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
#include <QStandardPaths>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

namespace zarvo::windows {

namespace {

const QString FetchingText = QStringLiteral("Məktubar Qəbul Olunur...");
const QString EmptyText = QStringLiteral("0 Məktub Qəbul Olundu.");
const QString ListedText = QStringLiteral("Məktubar Qəbul Olundu!!!");
const QString DeletedText = QStringLiteral("Məktub(lar) Serverdən Silindi");
const QString AskingText = QStringLiteral("Məktub(lar) Serverdən Silinsin?");
// Spoken as a message opens.
const QString OpenedText = QStringLiteral("Kimdən: %1. Başlıq: %2");
const QString LoginDelayText = QStringLiteral("Serverə Giriş Üçün %1 Saniyə Gözlənilir...");
// Opening a message at least this big (by the listing) shows its progress.
constexpr qint64 OpeningProgressBytes = 1024 * 1024;
const QString GoneText = QStringLiteral("Bu məktub artıq serverdə yoxdur; siyahı yeniləndi.");

const QString SaveFilter =
    QStringLiteral("Butun fayllar (*.*);;Rar fayl (*.rar);;Zip fayl (*.zip);;Tekst fayl (*.txt);;Word fayl (*.doc)");

// Where received files go: the user's download folder, the home folder where there is none.
QString downloadFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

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
            // Whatever ended the operation, every row listed in it is in the list now.
            messageRows->flush();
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
    // The close question starts on its safe answer: an Enter or Space typed on, unread, keeps the mail.
    if (status == Status::Asking)
        noButton->setFocus(Qt::OtherFocusReason);
}

void ReaderWindow::showListingCut(int listed, int count)
{
    statusText->setText(QStringLiteral("Siyahı yarımçıq qaldı: %1 məktubdan yalnız %2 dənəsi alındı.").arg(count).arg(listed));
    okButton->show();
    yesButton->hide();
    noButton->hide();
    statusPanel->show();
    statusPanel->raise();
    progressBar->setAccessibleName(statusText->text());
    desktop::accessible::announce(statusText);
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

int ReaderWindow::chosenRow() const
{
    const QModelIndex current = desktop::currentOf(messageList);
    if (!current.isValid() || !messageList->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return -1;
    return current.row();
}

QList<mail::HeaderRow> ReaderWindow::listedRows() const { return messageRows->allRows(); }

void ReaderWindow::reportGone(std::exception_ptr refreshFailure)
{
    desktop::reportError(GoneText);
    if (refreshFailure)
        std::rethrow_exception(refreshFailure);
}

// ---- Opening ----

void ReaderWindow::clearAll()
{
    messageRows->clear();
    clearMessageView();
}

void ReaderWindow::clearMessageView()
{
    // The message shown no longer is: its decoded files go now, not at the program's end.
    message_.ClearMessage();
    fromText->clear();
    subjectText->clear();
    subjectText->setAccessibleName(QString());
    attachmentList->clear();
    messageText->clear();
}

QCoro::Task<bool> ReaderWindow::reconnectAndList()
{
    setStatus(Status::Fetching);
    listingCount_ = listingListed_ = 0;
    try {
        co_return co_await session_.reconnectAndList();
    } catch (...) {
        // The rows that came stay (all in the list now); the panel says the list is cut, not that
        // it came whole, and the failure is reported.
        messageRows->flush();
        if (listingListed_ > 0 && listingListed_ < listingCount_)
            showListingCut(listingListed_, listingCount_);
        throw;
    }
}

void ReaderWindow::showEmpty() { setStatus(Status::Empty); }

void ReaderWindow::startListing(int count)
{
    listingCount_ = count;
    listingListed_ = 0;
    messageRows->clear();
    messageRows->reserve(count);
    message_.ClearMessage();
    listingBar_ = std::make_unique<BarMover>(progressBar);
}

void ReaderWindow::addRow(const mail::HeaderRow& row, int listed, int count)
{
    listingListed_ = listed;
    // In batches (see ReaderListModel): the first row and the last at once.
    messageRows->append(row);
    if (listed == 1 || listed == count)
        messageRows->flush();
    // The rows show as they come, not once the last has arrived. The panel changes only at the
    // first row: restacking it for every row would cost more than the rows.
    if (listed == 1) {
        if (!isVisible())
            desktop::showOverMainWindow(this);
        setStatus(Status::Listed);
        // The first row is the current one: Enter opens it, Down goes to the second, and a
        // screen reader says where the keys are.
        messageList->setCurrentIndex(messageRows->index(0, 0));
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
    const int chosen = chosenRow();
    if (chosen < 0)
        co_return;
    const mail::HeaderRow row = messageRows->rowAt(chosen);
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
    // A refused RETR fails with the server's words, the fields left empty.
    const session::MailSession::Reached reached = co_await session_.open(row, message_, std::move(found), std::move(progress));
    if (!reached.found) {
        reportGone(reached.refreshFailure);
        co_return;
    }

    fromText->setText(message_.From());
    subjectText->setText(message_.Subject());
    // Said at once, so that a reader hears which message Enter opened.
    subjectText->setAccessibleName(OpenedText.arg(message_.From(), message_.Subject()));
    desktop::accessible::announce(subjectText);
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
        // Only ever a plain name, and one that a click on "Saxla" cannot turn into a hidden
        // file a shell runs, an option or a device.
        const QString proposed = mail::safeSaveName(part.fileName);
        const std::optional<QString> path = desktop::FileDialogs::getSaveFileName(this, proposed, SaveFilter, downloadFolder());
        if (!path)
            continue;
        // Never overwrites; a file that fails is reported and the next one still offered.
        reported([&] { message_.SaveAttachment(part, *path); });
    }
}

// ---- Deleting ----

void ReaderWindow::deleteOneChosen()
{
    runOperation([this] { return deleteMessage(); });
}

QCoro::Task<> ReaderWindow::deleteMessage()
{
    const int chosen = chosenRow();
    if (chosen < 0)
        co_return;
    const mail::HeaderRow row = messageRows->rowAt(chosen);
    const qint64 key = messageRows->keyAt(chosen);

    const session::MailSession::Reached reached = co_await session_.deleteOne(row);
    if (!reached.found) {
        reportGone(reached.refreshFailure);
        co_return;
    }
    // The row of the deleted message goes, whichever row the keys have selected meanwhile.
    if (const int deleted = messageRows->rowOfKey(key); deleted >= 0)
        messageList->setCurrentIndex(messageRows->index(deleted, 0));
    showOneDeleted();
}

void ReaderWindow::showOneDeleted()
{
    setStatus(Status::Deleted);
    clearMessageView();
    int at = -1;
    if (const QModelIndex current = desktop::currentOf(messageList); current.isValid()) {
        at = current.row();
        messageRows->removeRowAt(at);
    }
    messageList->clearSelection();
    const int left = messageRows->rowCount();
    // The row after the deleted one is current (the one before it at the end), as after a
    // listing: Enter opens it, Ctrl+Del deletes it, a screen reader says which it is.
    messageList->setCurrentIndex(at < 0 || left == 0 ? QModelIndex() : messageRows->index(std::min(at, left - 1), 0));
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
    messageRows->clear();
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
    messageRows->clear();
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
    if (messageRows->rowCount() != 0) {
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
