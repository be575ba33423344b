#include "windows/ReaderWindow.h"

#include "desktop/Accessible.h"
#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Guarded.h"
#include "desktop/MenuKeys.h"
#include "desktop/Placement.h"
#include "desktop/Shell.h"
#include "portal/Endpoints.h"
#include "windows/BarMover.h"
#include "windows/ClickImage.h"
#include "windows/Colours.h"
#include "windows/Controls.h"
#include "windows/ToolWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo::windows {

namespace {

constexpr int ClientWidth = 612;
constexpr int ClientHeight = 571;
constexpr int BannerHeight = 88;
constexpr int ListHeight = 201;
constexpr int HeaderHeight = 69;
constexpr int FilesWidth = 166;
const QPoint StoredPosition(347, 189);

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

QString dateSeparatorOverride;
QString timeSeparatorOverride;

// The first separator of a locale's date or time pattern ("dd.MM.yyyy" gives "."). Blanks
// don't count: the C locale's "d MMM yyyy" has none, and then the classic "/" is used.
QString separatorIn(const QString& pattern, const QString& fallback)
{
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetterOrNumber() && !c.isSpace())
            return QString(c);
    }
    return fallback;
}

QString dateSeparator()
{
    if (!dateSeparatorOverride.isEmpty())
        return dateSeparatorOverride;
    return separatorIn(QLocale::system().dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString timeSeparator()
{
    if (!timeSeparatorOverride.isEmpty())
        return timeSeparatorOverride;
    return separatorIn(QLocale::system().timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}

QPixmap drawnBanner(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(20, 52, 115));
    g.setColorAt(1, QColor(43, 96, 179));
    p.fillRect(pm.rect(), g);
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(26);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("ZARVO! Live"));
    return pm;
}

QLabel* labelAt(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    auto* l = named(new QLabel(text, parent), name);
    l->move(at);
    return l;
}

QPushButton* buttonAt(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    auto* b = placed<QPushButton>(parent, name, QRect(at, QSize(75, 25)), text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QAction* menuItem(QMenu* menu, QWidget* list, const char* name, const QString& text, const QKeySequence& key)
{
    auto* item = named(new QAction(text, menu), name);
    item->setShortcut(key);
    // The shortcut acts while its list has the keyboard focus.
    item->setShortcutContext(Qt::WidgetShortcut);
    menu->addAction(item);
    list->addAction(item);
    return item;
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

ReaderWindow::ReaderWindow(session::MailSession& session, QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
    , session_(session)
{
    setupToolWindow(this, QStringLiteral("Form8"), QStringLiteral("Mektub qebul et"), ClientWidth, ClientHeight);
    move(StoredPosition);

    buildBanner();
    buildList();
    buildStatusPanel();
    buildHeader();
    buildBottom();
    buildMenus();

    connect(&session_, &session::MailSession::waitingForLogin, this, &ReaderWindow::showLoginWait);
    connect(&session_, &session::MailSession::mailboxEmpty, this, &ReaderWindow::showEmpty);
    connect(&session_, &session::MailSession::messageGone, this, &ReaderWindow::clearMessageView);
    connect(&session_, &session::MailSession::listingStarted, this, &ReaderWindow::startListing);
    connect(&session_, &session::MailSession::rowListed, this, &ReaderWindow::addRow);
}

ReaderWindow::~ReaderWindow() = default;

void ReaderWindow::buildBanner()
{
    bannerBox = new QGroupBox(QStringLiteral(" REKLAM "), this);
    bannerBox->setObjectName(QStringLiteral("GroupBox1"));
    bannerBox->setGeometry(0, 0, ClientWidth, BannerHeight);
    auto* layout = new QVBoxLayout(bannerBox);
    layout->setContentsMargins(4, 2, 4, 4);

    banner = new ClickImage(bannerBox);
    banner->setObjectName(QStringLiteral("Image1"));
    banner->setScaledContents(true);
    banner->setCursor(Qt::PointingHandCursor);
    const QPixmap pixmap(desktop::exePath(QStringLiteral("pics/banner-reader.png")));
    banner->setPixmap(pixmap.isNull() ? drawnBanner(QSize(ClientWidth, BannerHeight)) : pixmap);
    layout->addWidget(banner);
    connect(banner, &ClickImage::clicked, this, &ReaderWindow::openBanner);
}

void ReaderWindow::buildList()
{
    listPanel = new QWidget(this);
    listPanel->setObjectName(QStringLiteral("TntPanel2"));
    listPanel->setGeometry(0, BannerHeight, ClientWidth, ListHeight);

    messageList = new QTreeWidget(listPanel);
    messageList->setObjectName(QStringLiteral("mesajbox"));
    messageList->setGeometry(listPanel->rect());
    messageList->setColumnCount(4);
    messageList->setHeaderLabels(
        {QStringLiteral("Kimdən"), QStringLiteral("Başlıq"), QStringLiteral("Tarix"), QStringLiteral("Ölçü")});
    QHeaderView* header = messageList->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    messageList->setColumnWidth(1, 175);
    messageList->setColumnWidth(2, 148);
    // Room for a ten-digit size, whatever the font: the sender column gives way.
    messageList->setColumnWidth(3, std::max(70, messageList->fontMetrics().horizontalAdvance(QStringLiteral("9999999999")) + 16));
    messageList->setRootIsDecorated(false);
    messageList->setItemsExpandable(false);
    messageList->setUniformRowHeights(true);
    messageList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    messageList->setSelectionMode(QAbstractItemView::SingleSelection);
    messageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    messageList->setAllColumnsShowFocus(true);
    messageList->setFrameShape(QFrame::StyledPanel);
    messageList->setContextMenuPolicy(Qt::CustomContextMenu);
    messageList->viewport()->installEventFilter(this);
    // A mouse click or Enter opens a message; moving the selection with the keys does not.
    messageList->installEventFilter(this);
    connect(messageList, &QAbstractItemView::clicked, this, &ReaderWindow::messageChosen);
}

void ReaderWindow::buildStatusPanel()
{
    statusPanel = new QWidget(listPanel);
    statusPanel->setObjectName(QStringLiteral("TntPanel4"));
    statusPanel->setGeometry(201, 76, 217, 113);
    statusPanel->setAttribute(Qt::WA_StyledBackground);
    statusPanel->setAutoFillBackground(true);
    QPalette sky = statusPanel->palette();
    sky.setColor(QPalette::Window, SkyBlue);
    statusPanel->setPalette(sky);

    statusText = labelAt(statusPanel, "TntLabel5", QString(), QPoint(48, 16));
    // The whole width of the panel, centred: the delete question is wider than the room right
    // of x 48.
    statusText->setGeometry(4, 16, 217 - 8, 24);
    statusText->setAlignment(Qt::AlignCenter);

    progressBar = new QProgressBar(statusPanel);
    progressBar->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar->setGeometry(32, 48, 150, 17);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);

    okButton = buttonAt(statusPanel, "OK", QStringLiteral("OK"), QPoint(72, 80));
    yesButton = buttonAt(statusPanel, "yes", QStringLiteral("Hə"), QPoint(14, 80));
    noButton = buttonAt(statusPanel, "no", QStringLiteral("Yox"), QPoint(126, 80));
    yesButton->hide();
    noButton->hide();
    connect(okButton, &QPushButton::clicked, this, &ReaderWindow::okChosen);
    connect(yesButton, &QPushButton::clicked, this, &ReaderWindow::yesChosen);
    connect(noButton, &QPushButton::clicked, this, &ReaderWindow::noChosen);

    statusPanel->hide();
    statusPanel->raise();
}

void ReaderWindow::buildHeader()
{
    headerPanel = new QWidget(this);
    headerPanel->setObjectName(QStringLiteral("Panel1"));
    headerPanel->setGeometry(0, BannerHeight + ListHeight, ClientWidth, HeaderHeight);

    fromLabel = labelAt(headerPanel, "TntLabel1", QStringLiteral("Kimdən :"), QPoint(13, 19));
    subjectLabel = labelAt(headerPanel, "TntLabel2", QStringLiteral("Başlıq   :"), QPoint(13, 38));
    fromText = labelAt(headerPanel, "Label2", QString(), QPoint(72, 19));
    subjectText = labelAt(headerPanel, "Label3", QString(), QPoint(72, 38));
    for (QLabel* l : {fromLabel, subjectLabel, fromText, subjectText})
        l->resize(l == fromText || l == subjectText ? ClientWidth - 72 - 8 : 58, 16);
    fromText->setTextFormat(Qt::PlainText);
    subjectText->setTextFormat(Qt::PlainText);
}

void ReaderWindow::buildBottom()
{
    const int top = BannerHeight + ListHeight + HeaderHeight;
    const int height = ClientHeight - top;

    messageText = new QPlainTextEdit(this);
    messageText->setObjectName(QStringLiteral("TntMemo1"));
    messageText->setGeometry(0, top, ClientWidth - FilesWidth, height);
    messageText->setReadOnly(true);
    messageText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    messageText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Tahoma"));
    memoFont.setStyleHint(QFont::SansSerif);
    memoFont.setPixelSize(12);
    messageText->setFont(memoFont);

    attachmentList = new QTreeWidget(this);
    attachmentList->setObjectName(QStringLiteral("TntListView1"));
    attachmentList->setGeometry(ClientWidth - FilesWidth, top, FilesWidth, height);
    attachmentList->setColumnCount(1);
    attachmentList->setHeaderLabels({QStringLiteral("Gələn fayl")});
    attachmentList->header()->setStretchLastSection(false);
    attachmentList->setColumnWidth(0, 130);
    attachmentList->setRootIsDecorated(false);
    attachmentList->setItemsExpandable(false);
    attachmentList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    attachmentList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    attachmentList->setSelectionBehavior(QAbstractItemView::SelectRows);
    attachmentList->setContextMenuPolicy(Qt::CustomContextMenu);
    attachmentList->viewport()->installEventFilter(this);
    attachmentList->installEventFilter(this);
}

void ReaderWindow::buildMenus()
{
    messageMenu = new QMenu(this);
    messageMenu->setObjectName(QStringLiteral("TntPopupMenu2"));
    deleteOneItem =
        menuItem(messageMenu, messageList, "Mtubusil1", QStringLiteral("Mətubu sil"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    deleteAllItem = menuItem(messageMenu, messageList, "Hamsnsil1", QStringLiteral("Hamısını sil"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    connect(deleteOneItem, &QAction::triggered, this, &ReaderWindow::deleteOneChosen);
    connect(deleteAllItem, &QAction::triggered, this, &ReaderWindow::deleteAllChosen);
    connect(messageList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { messageMenu->popup(messageList->viewport()->mapToGlobal(pos)); });
    desktop::openMenuByKeys(messageList, messageMenu);

    attachmentMenu = new QMenu(this);
    attachmentMenu->setObjectName(QStringLiteral("TntPopupMenu1"));
    saveAttachmentsItem = menuItem(attachmentMenu, attachmentList, "Hamsnyaddasayaz1", QStringLiteral("Yaddaşda saxla"),
                                   QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(saveAttachmentsItem, &QAction::triggered, this, &ReaderWindow::saveAttachmentsChosen);
    connect(attachmentList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { attachmentMenu->popup(attachmentList->viewport()->mapToGlobal(pos)); });
    desktop::openMenuByKeys(attachmentList, attachmentMenu);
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

QString ReaderWindow::dateText(const QDateTime& local)
{
    if (!local.isValid())
        return QString();
    const QDateTime t = local.toLocalTime();
    const QString d = dateSeparator();
    const QString s = timeSeparator();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QDate date = t.date();
    const QTime time = t.time();
    return two(date.day()) + d + two(date.month()) + d + QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
           + QLatin1Char(' ') + two(time.hour()) + s + two(time.minute()) + s + two(time.second());
}

void ReaderWindow::setSeparatorsForTesting(const QString& date, const QString& time)
{
    dateSeparatorOverride = date;
    timeSeparatorOverride = time;
}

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
    item->setText(2, dateText(row.date));
    item->setText(3, QString::number(row.size) + QStringLiteral(" Byte"));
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
    messageText->setPlainText(message_.readableText());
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
