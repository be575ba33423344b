/*
 * Runs the mail reader window: it lists the headers of a POP3 mailbox, shows one message with its
 * attached files, saves those files and deletes messages on the server. Clicks and menu items that
 * need the server pass through runOperation, which drops a request while busy_ is set. Work on a
 * row then takes the client's lock, finds the message behind the row with MessageFinder, acts on
 * it and updates the widgets. message_ holds the opened message. setMainWindow must come before
 * anything that uses the connection, since the client is the main window's. Closing is refused
 * while rows remain, and the status panel asks what to do with them.
 */
#include "windows/getmail.h"

#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Guarded.h"
#include "desktop/Shell.h"
#include "mail/MailError.h"
#include "mail/MessageFinder.h"
#include "mail/Pop3Client.h"
#include "portal/Endpoints.h"
#include "windows/ClickImage.h"
#include "windows/Main.h"
#include "windows/ToolWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zarvo::windows {

namespace {

// The bands stack without gaps: banner 88, list 201 and header 69 end at y 358, which leaves 213
// of the 571 for the message text and the file list. A change to one height moves everything below
// it.
constexpr int ClientWidth = 612;
constexpr int ClientHeight = 571;
constexpr int BannerHeight = 88;
constexpr int ListHeight = 201;
constexpr int HeaderHeight = 69;
constexpr int FilesWidth = 166;
const QPoint StoredPosition(347, 189);
// clSkyBlue; the skin paints it its own way.
const QColor SkyBlue(166, 202, 240);

// Also serves as a state mark: RetrieveExecute compares the panel's label with this text to tell
// whether the panel still shows its own progress.
const QString FetchingText = QStringLiteral("Məktubar Qəbul Olunur...");
const QString EmptyText = QStringLiteral("0 Məktub Qəbul Olundu.");
const QString ListedText = QStringLiteral("Məktubar Qəbul Olundu!!!");
const QString DeletedText = QStringLiteral("Məktub(lar) Serverdən Silindi");
const QString AskingText = QStringLiteral("Məktub(lar) Serverdən Silinsin?");
// Opening a message at least this big (by the listing) shows its progress.
constexpr qint64 OpeningProgressBytes = 1024 * 1024;
// Moves a progress bar at most every so often, and always to its end: a bar repaints there and
// then at each move, which a listing of thousands of rows would otherwise pay for row by row. A
// move held back is made when the time is up, so a stalled transfer still shows how far it got.
class BarMover {
public:
    explicit BarMover(QProgressBar* bar) : bar_(bar)
    {
        // Starts the bar at 0 for the new transfer; setStatus(Fetching) does not reset it.
        bar_->setValue(0);
        late_.setSingleShot(true);
        // The bar is the connection's context object, so a late timeout does nothing once the bar
        // has been destroyed.
        QObject::connect(&late_, &QTimer::timeout, bar_, [this] { move(); });
    }
    void set(int percent)
    {
        // The newest value is kept even when the move is held back. With 10 % shown at 0 ms, a
        // call with 12 at 15 ms starts the timer for the remaining 25 ms, a call with 14 at 30 ms
        // just replaces the pending value, and the timeout at 40 ms shows 14.
        pending_ = percent;
        const qint64 left = since_.isValid() ? StepMs - since_.elapsed() : 0;  // the first move at once
        if (percent >= 100 || left <= 0)
            move();
        else if (!late_.isActive())
            late_.start(int(left));
    }

private:
    void move()
    {
        // An immediate move makes a waiting one pointless; left running, the timer would set the
        // same value again and restart the pause.
        late_.stop();
        bar_->setValue(pending_);
        since_.restart();
    }

    static constexpr qint64 StepMs = 40;
    QProgressBar* bar_;
    QElapsedTimer since_;
    QTimer late_;
    int pending_ = 0;
};
const QString GoneText = QStringLiteral("Bu məktub artıq serverdə yoxdur; siyahı yeniləndi.");

const QString SaveFilter =
    QStringLiteral("Butun fayllar (*.*);;Rar fayl (*.rar);;Zip fayl (*.zip);;Tekst fayl (*.txt);;Word fayl (*.doc)");

// What each message row keeps beside its four texts.
enum RowRole {
    // All of these are stored on column 0 of a row; identityOf and rowByKey read them back from
    // there.
    UidRole = Qt::UserRole,
    NumberRole,
    // A number listRows hands out itself, never reused for a later row of this window. It still
    // names a row after an await, when an item pointer may point to a deleted row.
    KeyRole,
    DateRole,
    SizeRole,
};

// Empty means the system locale's separators are used. Both overrides are shared by every reader
// window, as dateText works from them without an object.
QString dateSeparatorOverride;
QString timeSeparatorOverride;

// The first separator of a locale's date or time pattern ("dd.MM.yyyy" gives "."). Blanks
// don't count: the C locale's "d MMM yyyy" has none, and then the classic "/" is used.
QString separatorIn(const QString& pattern, const QString& fallback)
{
    // Quotes enclose literal text in a Qt pattern, so a sign between them is no separator:
    // "dd'.'MM/yyyy" gives "/", because the dot is skipped while quoted is true.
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

// The stand-by banner for when the picture file cannot be loaded. It is painted in the requested
// size, so it needs no file at all.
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
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->move(at);
    return l;
}

QPushButton* buttonAt(QWidget* parent, const char* name, const QString& text, QPoint at)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(QRect(at, QSize(75, 25)));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Makes one action serve both the popup menu and the shortcut of the list it belongs to. The menu
// owns the action.
QAction* menuItem(QMenu* menu, QWidget* list, const char* name, const QString& text, const QKeySequence& key)
{
    auto* item = new QAction(text, menu);
    item->setObjectName(QLatin1String(name));
    item->setShortcut(key);
    // The shortcut acts while its list has the keyboard focus.
    item->setShortcutContext(Qt::WidgetShortcut);
    menu->addAction(item);
    // The list needs the action as well as the menu: with a widget-only context Qt looks for the
    // shortcut on the focused widget's own actions, and a closed popup has no focus.
    list->addAction(item);
    return item;
}

// Handlers that are not coroutines report their failure the same way the coroutines do.
template <typename F>
void reported(F&& f)
{
    // The failure ends here in a report, so nothing is thrown into Qt's signal delivery, which
    // does not support exceptions passing through it.
    try {
        f();
    } catch (...) {
        desktop::reportCurrentException();
    }
}

}  // namespace

TForm8::TForm8(QWidget* parent) : QWidget(parent), skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
{
    setupToolWindow(this, QStringLiteral("Form8"), QStringLiteral("Mektub qebul et"), ClientWidth, ClientHeight);
    move(StoredPosition);

    // The order counts: the status panel is a child of the panel buildList creates, and buildMenus
    // attaches its actions to both lists, so it has to come after buildList and buildBottom.
    buildBanner();
    buildList();
    buildStatusPanel();
    buildHeader();
    buildBottom();
    buildMenus();
}

TForm8::~TForm8() = default;

// Until a main window is set here, pop() throws and setCountLabel does nothing.
void TForm8::setMainWindow(TForm1* main) { main_ = main; }

// Asks the main window for its client at each use instead of keeping a pointer. Without a main
// window it throws, so callers need no test of their own for that case.
mail::Pop3Client* TForm8::pop() const
{
    if (!main_)
        throw std::logic_error("The mail reader has no main window.");
    return main_->pop();
}

void TForm8::buildBanner()
{
    GroupBox1 = new QGroupBox(QStringLiteral(" REKLAM "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, ClientWidth, BannerHeight);
    auto* layout = new QVBoxLayout(GroupBox1);
    layout->setContentsMargins(4, 2, 4, 4);

    Image1 = new ClickImage(GroupBox1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setCursor(Qt::PointingHandCursor);
    // A pixmap that could not be loaded is null, and then the drawn banner is shown. Either one is
    // stretched to the label by the scaled contents.
    const QPixmap banner(desktop::exePath(QStringLiteral("pics/banner-reader.png")));
    Image1->setPixmap(banner.isNull() ? drawnBanner(QSize(ClientWidth, BannerHeight)) : banner);
    layout->addWidget(Image1);
    connect(Image1, &ClickImage::clicked, this, &TForm8::Image1Click);
}

void TForm8::buildList()
{
    TntPanel2 = new QWidget(this);
    TntPanel2->setObjectName(QStringLiteral("TntPanel2"));
    TntPanel2->setGeometry(0, BannerHeight, ClientWidth, ListHeight);

    mesajbox = new QTreeWidget(TntPanel2);
    mesajbox->setObjectName(QStringLiteral("mesajbox"));
    mesajbox->setGeometry(TntPanel2->rect());
    mesajbox->setColumnCount(4);
    mesajbox->setHeaderLabels(
        {QStringLiteral("Kimdən"), QStringLiteral("Başlıq"), QStringLiteral("Tarix"), QStringLiteral("Ölçü")});
    QHeaderView* header = mesajbox->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    mesajbox->setColumnWidth(1, 175);
    mesajbox->setColumnWidth(2, 148);
    // Room for a ten-digit size, whatever the font: the sender column gives way.
    mesajbox->setColumnWidth(3, std::max(70, mesajbox->fontMetrics().horizontalAdvance(QStringLiteral("9999999999")) + 16));
    mesajbox->setRootIsDecorated(false);
    mesajbox->setItemsExpandable(false);
    mesajbox->setUniformRowHeights(true);
    mesajbox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Opening and deleting act on the one current row, so more than one selected row would have no
    // meaning here.
    mesajbox->setSelectionMode(QAbstractItemView::SingleSelection);
    mesajbox->setSelectionBehavior(QAbstractItemView::SelectRows);
    mesajbox->setAllColumnsShowFocus(true);
    mesajbox->setFrameShape(QFrame::StyledPanel);
    mesajbox->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view receives its mouse events on the viewport, not on the view itself, so the
    // filter has to sit there for eventFilter to see the clicks.
    mesajbox->viewport()->installEventFilter(this);
    // Only a mouse click opens a message; moving the selection with the keys does not.
    connect(mesajbox, &QAbstractItemView::clicked, this, &TForm8::mesajboxClick);
}

void TForm8::buildStatusPanel()
{
    TntPanel4 = new QWidget(TntPanel2);
    TntPanel4->setObjectName(QStringLiteral("TntPanel4"));
    TntPanel4->setGeometry(201, 76, 217, 113);
    // Lets a style sheet paint the background of this plain widget; the automatic fill uses the
    // palette colour set below.
    TntPanel4->setAttribute(Qt::WA_StyledBackground);
    TntPanel4->setAutoFillBackground(true);
    QPalette sky = TntPanel4->palette();
    sky.setColor(QPalette::Window, SkyBlue);
    TntPanel4->setPalette(sky);

    TntLabel5 = labelAt(TntPanel4, "TntLabel5", QString(), QPoint(48, 16));
    // The whole width of the panel, centred: the delete question is wider than the room right
    // of x 48.
    TntLabel5->setGeometry(4, 16, 217 - 8, 24);
    TntLabel5->setAlignment(Qt::AlignCenter);

    ProgressBar1 = new QProgressBar(TntPanel4);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(32, 48, 150, 17);
    // The range is in percent: BarMover is fed percentages and setStatus writes 0 or 100 directly.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    OK = buttonAt(TntPanel4, "OK", QStringLiteral("OK"), QPoint(72, 80));
    yes = buttonAt(TntPanel4, "yes", QStringLiteral("Hə"), QPoint(14, 80));
    no = buttonAt(TntPanel4, "no", QStringLiteral("Yox"), QPoint(126, 80));
    // The panel starts in its one-button form. setStatus swaps the buttons: Yes and No belong to
    // the Asking state, OK to the others.
    yes->hide();
    no->hide();
    connect(OK, &QPushButton::clicked, this, &TForm8::OKClick);
    connect(yes, &QPushButton::clicked, this, &TForm8::yesClick);
    connect(no, &QPushButton::clicked, this, &TForm8::noClick);

    TntPanel4->hide();
    // The panel lies over the message list, which has the same parent, so the stacking order
    // decides which of the two is seen.
    TntPanel4->raise();
}

void TForm8::buildHeader()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, BannerHeight + ListHeight, ClientWidth, HeaderHeight);

    TntLabel1 = labelAt(Panel1, "TntLabel1", QStringLiteral("Kimdən :"), QPoint(13, 19));
    TntLabel2 = labelAt(Panel1, "TntLabel2", QStringLiteral("Başlıq   :"), QPoint(13, 38));
    Label2 = labelAt(Panel1, "Label2", QString(), QPoint(72, 19));
    Label3 = labelAt(Panel1, "Label3", QString(), QPoint(72, 38));
    for (QLabel* l : {TntLabel1, TntLabel2, Label2, Label3})
        l->resize(l == Label2 || l == Label3 ? ClientWidth - 72 - 8 : 58, 16);
    // Sender and subject come from the message. With its default format a QLabel would guess, and
    // show text that looks like HTML as formatted markup instead of as written.
    Label2->setTextFormat(Qt::PlainText);
    Label3->setTextFormat(Qt::PlainText);
}

void TForm8::buildBottom()
{
    const int top = BannerHeight + ListHeight + HeaderHeight;
    const int height = ClientHeight - top;

    TntMemo1 = new QPlainTextEdit(this);
    TntMemo1->setObjectName(QStringLiteral("TntMemo1"));
    TntMemo1->setGeometry(0, top, ClientWidth - FilesWidth, height);
    TntMemo1->setReadOnly(true);
    TntMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TntMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Tahoma"));
    memoFont.setStyleHint(QFont::SansSerif);
    memoFont.setPixelSize(12);
    TntMemo1->setFont(memoFont);

    TntListView1 = new QTreeWidget(this);
    TntListView1->setObjectName(QStringLiteral("TntListView1"));
    TntListView1->setGeometry(ClientWidth - FilesWidth, top, FilesWidth, height);
    TntListView1->setColumnCount(1);
    TntListView1->setHeaderLabels({QStringLiteral("Gələn fayl")});
    TntListView1->header()->setStretchLastSection(false);
    TntListView1->setColumnWidth(0, 130);
    TntListView1->setRootIsDecorated(false);
    TntListView1->setItemsExpandable(false);
    TntListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // TntListView1Click relies on a mode with multiple selection; selectAll would select nothing
    // in single selection mode.
    TntListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TntListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TntListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    TntListView1->viewport()->installEventFilter(this);
}

void TForm8::buildMenus()
{
    TntPopupMenu2 = new QMenu(this);
    TntPopupMenu2->setObjectName(QStringLiteral("TntPopupMenu2"));
    Mtubusil1 =
        menuItem(TntPopupMenu2, mesajbox, "Mtubusil1", QStringLiteral("Mətubu sil"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    Hamsnsil1 = menuItem(TntPopupMenu2, mesajbox, "Hamsnsil1", QStringLiteral("Hamısını sil"),
                         QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    connect(Mtubusil1, &QAction::triggered, this, &TForm8::Mtubusil1Click);
    connect(Hamsnsil1, &QAction::triggered, this, &TForm8::Hamsnsil1Click);
    // A scrolling view reports the menu position in viewport coordinates, so the viewport does the
    // mapping; mapped from the list itself, the menu would open too high by the height of the
    // header. The file list's menu below works the same way.
    connect(mesajbox, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TntPopupMenu2->popup(mesajbox->viewport()->mapToGlobal(pos)); });

    TntPopupMenu1 = new QMenu(this);
    TntPopupMenu1->setObjectName(QStringLiteral("TntPopupMenu1"));
    Hamsnyaddasayaz1 = menuItem(TntPopupMenu1, TntListView1, "Hamsnyaddasayaz1", QStringLiteral("Yaddaşda saxla"),
                                QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(Hamsnyaddasayaz1, &QAction::triggered, this, &TForm8::Hamsnyaddasayaz1Click);
    connect(TntListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TntPopupMenu1->popup(TntListView1->viewport()->mapToGlobal(pos)); });
}

// Filters mouse events only. Keys and shortcuts still arrive while an operation runs, which is why
// the handlers behind them test busy_ too.
bool TForm8::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse =
        type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    if (mouse && (watched == mesajbox->viewport() || watched == TntListView1->viewport())) {
        // While an operation runs a click does nothing at all, not even move the selection.
        if (busy_)
            return true;
        // A click anywhere on the file list selects every file, below the rows too.
        if (watched == TntListView1->viewport() && type == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The list must handle the release first, or its own selection logic could undo
            // selectAll. The filter comes off for that delivery, since the event sent again would
            // otherwise land here and recurse, and goes back on afterwards. Returning true then
            // keeps Qt from delivering the release a second time.
            TntListView1->viewport()->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            TntListView1->viewport()->installEventFilter(this);
            TntListView1Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm8::runOperation(std::function<QCoro::Task<>()> operation)
{
    if (busy_)
        return;
    // Set before the coroutine starts, so a second request that arrives during its first wait is
    // already dropped. Dropped requests are not queued.
    busy_ = true;
    desktop::runGuarded([this, operation = std::move(operation)]() -> QCoro::Task<> {
        // Clears the flag however the coroutine ends, by return or by exception; without it one
        // failed operation would leave the window deaf to clicks.
        auto done = qScopeGuard([this] { busy_ = false; });
        const desktop::BusyCursor waiting(this);
        co_await operation();
    });
}

// ---- Status panel ----

void TForm8::setStatus(Status status)
{
    switch (status) {
    case Status::Fetching:
        // The bar keeps its old value here; it goes back to 0 when a BarMover is made for the
        // transfer.
        TntLabel5->setText(FetchingText);
        OK->show();
        yes->hide();
        no->hide();
        break;
    case Status::Empty:
        TntLabel5->setText(EmptyText);
        OK->show();
        yes->hide();
        no->hide();
        ProgressBar1->setValue(100);
        break;
    case Status::Listed:
        // The buttons are not touched in this state and stay as the previous one left them.
        TntLabel5->setText(ListedText);
        ProgressBar1->setValue(100);
        break;
    case Status::Deleted:
        TntLabel5->setText(DeletedText);
        OK->show();
        yes->hide();
        no->hide();
        ProgressBar1->setValue(100);
        break;
    case Status::Asking:
        TntLabel5->setText(AskingText);
        OK->hide();
        yes->show();
        no->show();
        ProgressBar1->setValue(0);
        break;
    }
    TntPanel4->show();
    TntPanel4->raise();
}

// Hides the panel and no more: a running operation goes on, and a listing brings the panel back
// with its first row.
void TForm8::OKClick() { TntPanel4->hide(); }

void TForm8::FormClose() { TntPanel4->hide(); }

// ---- Rows ----

QString TForm8::dateText(const QDateTime& local)
{
    // A message without a usable date gets an empty cell.
    if (!local.isValid())
        return QString();
    const QDateTime t = local.toLocalTime();
    const QString d = dateSeparator();
    const QString s = timeSeparator();
    // Pads to two digits, so the columns line up. With "." and ":" as separators, 5 March 2007,
    // 9:04:07 becomes "05.03.2007 09:04:07".
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QDate date = t.date();
    const QTime time = t.time();
    return two(date.day()) + d + two(date.month()) + d + QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
           + QLatin1Char(' ') + two(time.hour()) + s + two(time.minute()) + s + two(time.second());
}

// Changes the separators for every later dateText call; rows already listed keep their text. Two
// empty strings bring the locale's separators back.
void TForm8::setSeparatorsForTesting(const QString& date, const QString& time)
{
    dateSeparatorOverride = date;
    timeSeparatorOverride = time;
}

// Rebuilds the header row a list item was made from. Date and size come from the stored data,
// since the visible texts are formatted: the date by locale, the size with a unit after it.
mail::HeaderRow TForm8::identityOf(const QTreeWidgetItem* item)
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

// Copies, in list order, so the result stays valid when the list is changed or cleared while the
// server is at work.
QList<mail::HeaderRow> TForm8::listedRows() const
{
    QList<mail::HeaderRow> rows;
    for (int i = 0; i < mesajbox->topLevelItemCount(); ++i)
        rows.append(identityOf(mesajbox->topLevelItem(i)));
    return rows;
}

// Returns null when the row has gone. A new listing gives every row a new key, so a key from
// before it finds nothing.
QTreeWidgetItem* TForm8::rowByKey(qint64 key) const
{
    for (int i = 0; i < mesajbox->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = mesajbox->topLevelItem(i);
        if (item->data(0, KeyRole).toLongLong() == key)
            return item;
    }
    return nullptr;
}

// Runs with the client's lock already held by the caller, which is why neither it nor
// RetrievePOPHeaders acquires it. A failure is handed back through the reference instead of
// thrown, so that the caller can release the lock and first tell the user that the message is
// gone. The referenced pointer must live until the await ends.
QCoro::Task<> TForm8::refreshAfterGone(std::exception_ptr& failure)
{
    try {
        clearMessageView();
        co_await RetrievePOPHeaders();
    } catch (...) {
        failure = std::current_exception();
    }
}

// The notice comes first; a failure of the new listing is then thrown on to the caller as its own
// error.
void TForm8::reportGone(std::exception_ptr refreshFailure)
{
    desktop::reportError(GoneText);
    if (refreshFailure)
        std::rethrow_exception(refreshFailure);
}

// Runs act with the message's current number on the server and returns true. When the message is
// not found, it lists the mailbox anew, tells the user and returns false; item pointers taken
// before are then invalid and the caller should stop. Other failures are thrown. act runs under
// the lock, so it uses pop() directly.
QCoro::Task<bool> TForm8::withRowMessage(const mail::HeaderRow& row, std::function<QCoro::Task<>(int number)> act)
{
    mail::Pop3Client* client = pop();
    std::exception_ptr refreshFailure;
    {
        auto lock = co_await client->lock().acquire();
        mail::MessageFinder finder(*client);
        if (co_await finder.withMessage(row, std::move(act)))
            co_return true;
        co_await refreshAfterGone(refreshFailure);
    }
    // Reported after the lock: the report's box runs the event loop.
    reportGone(refreshFailure);
    co_return false;
}

// ---- Opening ----

void TForm8::clearAll()
{
    // The status panel is left as it is; just the rows and the opened message go.
    mesajbox->clear();
    clearMessageView();
}

void TForm8::clearMessageView()
{
    // The message shown no longer is: its decoded files go now, not at the program's end.
    message_.ClearMessage();
    Label2->clear();
    Label3->clear();
    TntListView1->clear();
    TntMemo1->clear();
}

QCoro::Task<> TForm8::GETMAIL()
{
    mail::Pop3Client* client = pop();
    // Shown before the lock is requested, so the user sees the window react even while another
    // user of the connection holds the lock.
    setStatus(Status::Fetching);
    auto lock = co_await client->lock().acquire();
    // Ending the old connection lets the server remove what was deleted over it.
    if (client->IsConnected())
        co_await client->Disconnect();
    // POP3 message numbers hold for one session, so the count and the numbers stored in the rows
    // belong to the connection opened here.
    co_await client->Connect();
    // Over one connection the mailbox does not change, so one count answers both tests and
    // the listing.
    const int count = co_await client->MessageCount();
    if (count == 0) {
        setStatus(Status::Empty);
        setCountLabel(QString());
    } else {
        co_await listRows(count);
    }
}

// Lists over the connection as it stands, without reconnecting, and expects the caller to hold the
// lock.
QCoro::Task<> TForm8::RetrievePOPHeaders()
{
    const int n = co_await pop()->MessageCount();
    co_await listRows(n);
}

QCoro::Task<> TForm8::listRows(int n)
{
    mail::Pop3Client* client = pop();
    // Deletes every item, so pointers to rows must not be kept across a listing.
    mesajbox->clear();
    message_.ClearMessage();
    int listed = 0;
    // Lives in this coroutine's frame, as does the counter; the callback may hold both by
    // reference because the await below lasts until the fetch has ended.
    BarMover bar(ProgressBar1);
    // Pipelined where the server allows; each row appears as it comes, so a failure halfway
    // keeps the rows before it, and the bar shows how far the listing got.
    co_await client->FetchHeaders(1, n, [this, n, &listed, &bar](const mail::HeaderRow& row) {
        // Filled before it joins the list, so the view handles one insertion instead of a change
        // for each text. From addTopLevelItem on, the list owns it.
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
        mesajbox->addTopLevelItem(item);
        // The rows show as they come, not once the last has arrived. The panel changes only
        // at the first row: restacking it for every row would cost more than the rows.
        if (listed++ == 0) {
            // A hidden window opens with the first row that arrives; if none comes, this leaves it
            // hidden. A window already visible is not pulled to the front.
            if (!isVisible()) {
                show();
                raise();
                activateWindow();
            }
            setStatus(Status::Listed);
        }
        // Must follow setStatus, which puts the bar at 100 on the first row. listed already counts
        // this row: the first of 4 gives 25, the last 100. The product is taken in 64 bits, as 100
        // times a large count could overflow an int.
        bar.set(int(qint64(listed) * 100 / n));
    });
}

// ---- Opening a message ----

void TForm8::mesajboxClick()
{
    runOperation([this] { return RetrieveExecute(); });
}

QCoro::Task<> TForm8::RetrieveExecute()
{
    // A row can stay current after it has been deselected, for instance by a Ctrl click, so both
    // are tested.
    QTreeWidgetItem* item = mesajbox->currentItem();
    if (!item || !item->isSelected())
        co_return;
    // Copied before the first await: a new listing would delete the item.
    const mail::HeaderRow row = identityOf(item);
    message_.ClearMessage();
    clearMessageView();

    // A big message shows its progress in the status panel: bytes received against the size
    // from the listing.
    const bool showProgress = row.size >= OpeningProgressBytes;
    // Runs on every way out, a failure included. It hides the panel just while the fetching text
    // is still there; if the message was gone, the new listing may have put its own state on the
    // panel, and that has to stay.
    auto hideProgress = qScopeGuard([this, showProgress] {
        if (showProgress && TntLabel5->text() == FetchingText)
            TntPanel4->hide();
    });
    const bool found = co_await withRowMessage(row, [this, showProgress, size = row.size](int number) -> QCoro::Task<> {
        std::function<void(qint64)> progress;
        if (showProgress) {
            setStatus(Status::Fetching);
            // The mover is shared because a std::function needs a copyable target, and the mover's
            // timer cannot be copied.
            progress = [size, bar = std::make_shared<BarMover>(ProgressBar1)](qint64 received) {
                // The size is at least 1048576 here, so the division never meets a zero. The real
                // transfer can be longer than the listed size, hence the cap: 524288 of 1048576
                // bytes gives 50, and 1100000 gives 100 instead of 104.
                bar->set(int(qMin<qint64>(100, received * 100 / size)));
            };
        }
        // A refused RETR leaves the fields empty and is no failure.
        co_await pop()->FetchMessage(number, message_, std::move(progress));
    });
    if (!found)
        co_return;

    // The fields were emptied before the fetch and are filled after it, so a failed fetch does not
    // leave the previous message's text on view.
    Label2->setText(message_.From());
    Label3->setText(message_.Subject());
    // The body and every text part, in message order.
    TntMemo1->setPlainText(message_.readableText());
    // Adds names alone; the contents stay in message_, where SaveAttachExecute takes them from.
    for (const mail::MessagePart& part : message_.Parts()) {
        if (part.kind == mail::MessagePart::Kind::Attachment) {
            auto* file = new QTreeWidgetItem(TntListView1);
            file->setText(0, part.fileName);
        }
    }
}

// ---- Attachments ----

void TForm8::TntListView1Click() { TntListView1->selectAll(); }

void TForm8::Hamsnyaddasayaz1Click()
{
    // Saving does not go through runOperation, as it awaits nothing, so it tests the flag itself:
    // a running operation may be replacing message_.
    if (busy_)
        return;
    reported([this] { SaveAttachExecute(); });
}

void TForm8::SaveAttachExecute()
{
    // The selection just decides whether to save at all. The loop then offers every attachment of
    // the message, not the selected rows, which fits a list where one click selects everything.
    if (TntListView1->selectedItems().isEmpty())
        return;
    // Copies: a dialog runs the event loop, and nothing may change the parts under us.
    const QList<mail::MessagePart> parts = message_.Parts();
    for (const mail::MessagePart& part : parts) {
        if (part.kind != mail::MessagePart::Kind::Attachment)
            continue;
        // Only ever a plain name: the dialog must not start outside the chosen folder.
        const QString proposed = QFileInfo(part.fileName).fileName();
        const std::optional<QString> path = desktop::FileDialogs::getSaveFileName(this, proposed, SaveFilter, QDir::homePath());
        // Cancelling one dialog skips that file, and the next one is still offered.
        if (!path)
            continue;
        // Never overwrites; a failure ends the saving here.
        message_.SaveAttachment(part, *path);
    }
}

// ---- Deleting ----

void TForm8::Mtubusil1Click()
{
    runOperation([this] { return DeleteExecute(); });
}

QCoro::Task<> TForm8::DeleteExecute()
{
    QTreeWidgetItem* item = mesajbox->currentItem();
    if (!item || !item->isSelected())
        co_return;
    const mail::HeaderRow row = identityOf(item);
    // Taken before the await for the same reason as the identity: afterwards the item may be gone,
    // and the user may have moved to another row.
    const qint64 key = item->data(0, KeyRole).toLongLong();

    // In POP3 a deletion is just a mark until the session ends with QUIT, and the other messages
    // keep their numbers until then.
    const bool found =
        co_await withRowMessage(row, [this](int number) -> QCoro::Task<> { co_await pop()->DeleteMessage(number); });
    if (!found)
        co_return;
    // The row of the deleted message goes, whichever row the keys have selected meanwhile.
    if (QTreeWidgetItem* deleted = rowByKey(key))
        mesajbox->setCurrentItem(deleted);
    MesajYoxdur();
}

// Removes the current row, so the caller has to make the deleted message's row current first.
void TForm8::MesajYoxdur()
{
    setStatus(Status::Deleted);
    clearMessageView();
    // Deleting the item also takes it out of the list.
    if (QTreeWidgetItem* item = mesajbox->currentItem())
        delete item;
    // The view may move to a neighbouring row after the removal. Without a current row a repeated
    // delete shortcut does nothing until the user picks a message.
    mesajbox->clearSelection();
    mesajbox->setCurrentItem(nullptr);
    // Counted after the removal: of 3 rows, 2 are left and the label gets "2"; when none is left
    // it is emptied instead of showing 0.
    const int left = mesajbox->topLevelItemCount();
    setCountLabel(left == 0 ? QString() : QString::number(left));
}

// Reached from the menu, its shortcut and the panel's Yes button. Yes does not close the window,
// but once the list is empty the next attempt to close goes through.
void TForm8::Hamsnsil1Click()
{
    runOperation([this] { return deleteAll(); });
}

QCoro::Task<> TForm8::deleteAll()
{
    mail::Pop3Client* client = pop();
    std::exception_ptr refreshFailure;
    // Both results are carried out of the block below, because the report has to wait until the
    // lock is released at its end.
    bool gone = false;
    {
        auto lock = co_await client->lock().acquire();
        if (co_await client->MessageCount() == 0)
            co_return;
        // The list decides what goes; nothing is deleted unless every row is found.
        mail::MessageFinder finder(*client);
        // listedRows copies the rows at this moment, so a message that arrived after the listing
        // has no row and stays on the server.
        gone = !co_await finder.deleteAll(listedRows());
        if (gone)
            co_await refreshAfterGone(refreshFailure);
    }
    if (gone) {
        reportGone(refreshFailure);
        co_return;
    }
    mesajbox->clear();
    MesajYoxdur2();
}

void TForm8::MesajYoxdur2()
{
    setStatus(Status::Deleted);
    clearMessageView();
    setCountLabel(QString());
}

// ---- Closing ----

void TForm8::yesClick() { Hamsnsil1Click(); }

void TForm8::noClick()
{
    // Clearing the list and message_ now would take them away from the operation still using them.
    if (busy_)
        return;
    TntPanel4->hide();
    // The list has to be empty before close(), since closeEvent refuses to close while it has
    // rows. This empties just the window; nothing is deleted on the server.
    mesajbox->clear();
    TntListView1->clear();
    TntMemo1->clear();
    message_.ClearMessage();
    close();
}

void TForm8::closeEvent(QCloseEvent* event)
{
    // Asked on each attempt to close, whatever the list holds; with an empty list FormClose hides
    // the panel again below.
    setStatus(Status::Asking);
    if (mesajbox->topLevelItemCount() != 0) {
        // The window stays open and the panel's buttons take over: Yes deletes the listed
        // messages, No closes without deleting.
        event->ignore();
        return;
    }
    event->accept();
    message_.ClearMessage();
    FormClose();
}

// ---- Banner and the main window ----

void TForm8::Image1Click() { desktop::OpenWithShell(portal::endpoints().sponsorAddress); }

// An empty text stands for no messages.
void TForm8::setCountLabel(const QString& text)
{
    if (main_)
        main_->setCountLabel(text);
}

}  // namespace zarvo::windows
