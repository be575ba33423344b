// The reader's controls: their places, names, fonts and menus, as the window design lays them out.

#include "windows/ReaderWindow.h"

#include "desktop/Accessible.h"
#include "desktop/AppPaths.h"
#include "desktop/ListFocus.h"
#include "desktop/MenuKeys.h"
#include "windows/BarMover.h"
#include "windows/ClickImage.h"
#include "windows/Colours.h"
#include "windows/Controls.h"
#include "windows/MemoKeys.h"
#include "windows/ReaderListModel.h"
#include "windows/RowTexts.h"
#include "windows/ToolWindow.h"

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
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

    connectSession();
}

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

    messageList = new QTreeView(listPanel);
    messageList->setObjectName(QStringLiteral("mesajbox"));
    messageList->setGeometry(listPanel->rect());
    messageRows = new ReaderListModel(&rowDateText, messageList);
    messageList->setModel(messageRows);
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
    desktop::accessible::setRole(subjectText, QAccessible::Notification);
}

void ReaderWindow::buildBottom()
{
    const int top = BannerHeight + ListHeight + HeaderHeight;
    const int height = ClientHeight - top;

    messageText = new QPlainTextEdit(this);
    messageText->setObjectName(QStringLiteral("TntMemo1"));
    messageText->setGeometry(0, top, ClientWidth - FilesWidth, height);
    messageText->setReadOnly(true);
    answerCtrlHomeEnd(messageText);
    messageText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    messageText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    applyMemoFont(messageText);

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
    desktop::keepCurrentWhileAway(messageList);

    attachmentMenu = new QMenu(this);
    attachmentMenu->setObjectName(QStringLiteral("TntPopupMenu1"));
    saveAttachmentsItem = menuItem(attachmentMenu, attachmentList, "Hamsnyaddasayaz1", QStringLiteral("Yaddaşda saxla"),
                                   QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(saveAttachmentsItem, &QAction::triggered, this, &ReaderWindow::saveAttachmentsChosen);
    connect(attachmentList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { attachmentMenu->popup(attachmentList->viewport()->mapToGlobal(pos)); });
    desktop::openMenuByKeys(attachmentList, attachmentMenu);
    desktop::keepCurrentWhileAway(attachmentList);
}

}  // namespace zarvo::windows
