#include "windows/MainWindow.h"

#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/FocusStyle.h"
#include "desktop/Guarded.h"
#include "desktop/HiddenPage.h"
#include "desktop/KeysInTurn.h"
#include "desktop/ListFocus.h"
#include "desktop/MenuKeys.h"
#include "desktop/MovieBox.h"
#include "desktop/Pictures.h"
#include "desktop/Placement.h"
#include "desktop/QtTexts.h"
#include "desktop/StorePaths.h"
#include "desktop/TrayIcon.h"
#include "portal/Endpoints.h"
#include "session/Account.h"
#include "session/MailSession.h"
#include "store/ContactListFile.h"
#include "store/IniFile.h"
#include "store/SettingsKeys.h"
#include "windows/ClickImage.h"
#include "windows/Controls.h"
#include "windows/FieldBytes.h"
#include "windows/ToolWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

namespace zarvo::windows {

namespace keys = store::keys;

namespace {

constexpr int ClientWidth = 278;
// The height is shared out without a gap: 81 for the header, 236 for the contacts, 105 for the
// advert box and 45 for the search box make 467. A change to one of them has to be made up in
// another.
constexpr int ClientHeight = 467;
const QPoint StoredPosition(971, 233);
// clInactiveCaptionText of the classic blue desktop theme
const QColor WindowColour(216, 228, 248);

// A picture that ships with the program; the window looks finished without it too.
QPixmap assetPixmap(const QString& relative, QSize size = {})
{
    const QString path = desktop::exePath(relative);
    // A wanted size goes through QIcon, which can pick the best fitting image out of an .ico that
    // holds several. An icon without sizes could not be read, and the plain load below is tried
    // instead.
    if (size.isValid()) {
        const QIcon icon(path);
        if (!icon.availableSizes().isEmpty())
            return icon.pixmap(size);
    }
    // The picture comes at its own size here, and a file that cannot be loaded gives a null
    // pixmap. buildHeader() tests for that to decide whether to draw the logo itself.
    return QPixmap(path);
}

// Stands in for pics/logo.png when that cannot be loaded. It has the header's exact size, 278 by
// 81, so the label's scaling leaves it undistorted.
QPixmap drawnLogo()
{
    QPixmap pm(ClientWidth, 81);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, 81);
    g.setColorAt(0, QColor(43, 96, 179));
    g.setColorAt(1, QColor(20, 52, 115));
    p.fillRect(pm.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(30);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 8, ClientWidth, 44), Qt::AlignCenter, QStringLiteral("ZARVO!"));
    f.setPixelSize(15);
    f.setItalic(true);
    // The painter holds a copy of the font, so the smaller italic form has to be set again before
    // the second line is drawn.
    p.setFont(f);
    p.setPen(QColor(255, 196, 64));
    p.drawText(QRect(0, 46, ClientWidth, 24), Qt::AlignCenter, QStringLiteral("Live"));
    return pm;
}

QIcon drawnTrayIcon()
{
    QPixmap pm(32, 32);
    // A new pixmap has undefined content. Clearing it first keeps the corners outside the rounded
    // square transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(43, 96, 179));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(1, 1, 30, 30, 6, 6);
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(22);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    return QIcon(pm);
}

QAction* separator(QMenu* menu, const char* name) { return named(menu->addSeparator(), name); }

// A menu item bound to an action: shows the action's caption and shortcut, greys with it and
// runs it. The item is not the action itself, so that the item keeps its own name and the
// action stays out of Qt's shortcut map (the ShortcutRouter dispatches it).
QAction* itemFor(QMenu* menu, const char* name, QAction* action)
{
    auto* item = named(new QAction(menu), name);
    // One function does both the first fill and each later update, so an item cannot start out
    // different from its action. It captures plain pointers, so both objects must be alive
    // whenever it runs.
    auto sync = [item, action] {
        item->setText(action->text());
        item->setShortcut(action->shortcut());
        item->setStatusTip(action->statusTip());
        item->setToolTip(action->toolTip());
        item->setEnabled(action->isEnabled());
    };
    sync();
    // The item is the connection's context: when its menu deletes it, the connection goes too, and
    // sync is not called on a dead item.
    QObject::connect(action, &QAction::changed, item, sync);
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    menu->addAction(item);
    return item;
}

}  // namespace

MainWindow::MainWindow(Forms* forms, session::Account& account, session::MailSession& session, QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
    , forms_(forms)
    , account_(account)
    , session_(session)
{
    setObjectName(QStringLiteral("Form1"));
    desktop::setMainWindow(this);
    desktop::FocusStyle::install();
    desktop::installAzerbaijaniQtTexts();
    setWindowTitle(QStringLiteral("ZARVO! Live"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    applyWindowFont(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, WindowColour);
    setPalette(pal);
    setAutoFillBackground(true);

    buildComponents();
    buildHeader();
    buildContacts();
    buildLoginPanel();
    buildBottom();
    buildActions();
    buildMenus();
    connectLinks();
    connectAdverts();
    placeOnScreen();
    connectProfile();
    connectReader();
    connectLogin();
    connectMailWatch();
    connectContacts();
    connectSending();

    finishCreation();
    takeLineBreaksAsSpaces(this);
}

MainWindow::~MainWindow()
{
    // The hidden list empties itself while the children go, when this object is a MainWindow no more.
    disconnect(userlist_->model(), nullptr, this, nullptr);
}

QList<QAction*> MainWindow::mainActions() const
{
    return {exitAction,     sendNewsAction, readMailAction,         composeAction,       addContactAction,
            sendFileAction, aboutAction,    composeToContactAction, profilePictureAction};
}

void MainWindow::buildComponents()
{
    tray_ = new desktop::TrayIcon(this, this);
    tray_->setObjectName(QStringLiteral("tray"));
    const QIcon trayIcon(desktop::exePath(QStringLiteral("pics/icon1.ico")));
    tray_->setIcon(trayIcon.availableSizes().isEmpty() ? drawnTrayIcon() : trayIcon);
    connect(tray_, &desktop::TrayIcon::activated, this, &MainWindow::showFromTray);

    const auto timer = [this](const char* name, int ms) {
        auto* t = named(new QTimer(this), name);
        t->setInterval(ms);
        return t;
    };
    mailWatchTimer = timer("Timer1", 200000);
    firstAdvertTimer = timer("Timer2", 20000);
    secondAdvertTimer = timer("Timer3", 23000);

    // Icons 0 to 14 are the contact pictures; a missing file leaves an empty picture.
    for (int i = 0; i < 15; ++i)
        contactPictures_.append(QIcon(desktop::exePath(QStringLiteral("icons/%1.ico").arg(i))));

    homePage = new desktop::HiddenPage(this);
    homePage->setObjectName(QStringLiteral("web"));
}

void MainWindow::buildHeader()
{
    header = new QWidget(this);
    header->setObjectName(QStringLiteral("Panel1"));
    header->setGeometry(0, 0, ClientWidth, 81);

    // The logo fills the whole header and is created first, so the siblings made after it are
    // stacked above it and stay visible and clickable.
    logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("zarvolive"));
    logo->setGeometry(header->rect());
    logo->setScaledContents(true);
    const QPixmap pixmap = assetPixmap(QStringLiteral("pics/logo.png"));
    logo->setPixmap(pixmap.isNull() ? drawnLogo() : pixmap);

    profilePicture = new ClickImage(header);
    profilePicture->setObjectName(QStringLiteral("foto"));
    profilePicture->setGeometry(8, 10, 70, 65);
    profilePicture->setAlignment(Qt::AlignCenter);
    profilePicture->setScaledContents(true);
    profilePicture->setPixmap(assetPixmap(QStringLiteral("pics/avatar.png")));
    // Hidden until a login succeeds, as are the account name and the four tool pictures below.
    profilePicture->hide();

    accountName = new QLabel(header);
    accountName->setObjectName(QStringLiteral("pname"));
    // Starts right of the 70 pixel wide picture and leaves 4 pixels at the window's edge: 278 - 95
    // - 4 gives a width of 179.
    accountName->setGeometry(95, 10, ClientWidth - 95 - 4, 20);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    accountName->setFont(bold);
    accountName->hide();

    // Each picture is 32 pixels wide and the x positions step by 38, leaving gaps of 6. The last
    // one starts at 209 and ends at 241, inside the 278 of the header.
    const auto toolImage = [this](const char* name, int x, const QString& hint, const char* picture) {
        auto* image = placed<ClickImage>(header, name, QRect(x, 43, 32, 32));
        image->setAlignment(Qt::AlignCenter);
        image->setToolTip(hint);
        image->setPixmap(assetPixmap(QLatin1String(picture), QSize(32, 32)));
        image->hide();
        return image;
    };
    composeImage = toolImage("inew", 95, QStringLiteral("Məktub göndər (F5)"), "pics/newmail.ico");
    readerImage = toolImage("imail", 133, QStringLiteral("Məktub qəbul et (F2)"), "pics/email.ico");
    addContactImage = toolImage("iadduser", 171, QStringLiteral("İstifadəçi əlavə et (Ctrl+U)"), "pics/adduser.ico");
    aboutImage = toolImage("ihelp", 209, QStringLiteral("Proqram haqda (Alt+F1)"), "pics/help.ico");

    // The count of waiting messages, over readerImage.
    newMailCount = new QLabel(header);
    newMailCount->setObjectName(QStringLiteral("Label2"));
    newMailCount->setGeometry(146, 52, 40, 16);
    QFont countFont = font();
    countFont.setBold(true);
    newMailCount->setFont(countFont);
    QPalette red = newMailCount->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    newMailCount->setPalette(red);
    // The label overlaps the reader picture, which spans 133 to 165. Passing the mouse through
    // lets that picture still get its clicks and hover events.
    newMailCount->setAttribute(Qt::WA_TransparentForMouseEvents);
    newMailCount->raise();
}

void MainWindow::buildContacts()
{
    // Between the header and the two group boxes at the bottom.
    contactPanel = new QWidget(this);
    contactPanel->setObjectName(QStringLiteral("Panel2"));
    contactPanel->setGeometry(0, 81, ClientWidth, ClientHeight - 81 - 105 - 45);
    contactPanel->hide();

    users_ = new QTreeWidget(contactPanel);
    users_->setObjectName(QStringLiteral("users"));
    users_->setGeometry(8, 4, ClientWidth - 16, contactPanel->height() - 8);
    users_->setColumnCount(1);
    users_->setHeaderLabels({QStringLiteral("İstifadəçilər")});
    users_->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    users_->header()->setStretchLastSection(false);
    users_->setColumnWidth(0, 240);
    users_->setRootIsDecorated(false);
    users_->setItemsExpandable(false);
    users_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    users_->setSelectionMode(QAbstractItemView::SingleSelection);
    users_->setIconSize(QSize(32, 32));
    users_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(users_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { contactMenu->popup(users_->viewport()->mapToGlobal(pos)); });

    userlist_ = new QListWidget(contactPanel);
    userlist_->setObjectName(QStringLiteral("userlist"));
    userlist_->hide();
    QAbstractItemModel* lines = userlist_->model();
    const auto loaded = [this] { contactsLoaded_ = true; };
    connect(lines, &QAbstractItemModel::rowsInserted, this, loaded);
    connect(lines, &QAbstractItemModel::rowsRemoved, this, loaded);
    connect(lines, &QAbstractItemModel::modelReset, this, loaded);
    connect(lines, &QAbstractItemModel::dataChanged, this, loaded);
}

void MainWindow::buildLoginPanel()
{
    signInPanel = new QWidget(this);
    signInPanel->setObjectName(QStringLiteral("Panel3"));
    signInPanel->setGeometry(8, 87, 262, 177);

    const auto label = [this](const char* name, const QString& text, QRect geometry) {
        return placed<QLabel>(signInPanel, name, geometry, text);
    };

    signInError = label("error", QStringLiteral("Qoşulma Alınmadı! Yenidən yoxlayın."), QRect(0, 4, 262, 18));
    signInError->setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setBold(true);
    signInError->setFont(bold);
    QPalette red = signInError->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    signInError->setPalette(red);
    signInError->hide();

    userNameLabel = label("User", QStringLiteral("İstifadəçi adı :"), QRect(12, 28, 200, 16));
    userNameEdit = new QLineEdit(signInPanel);
    userNameEdit->setObjectName(QStringLiteral("Edit1"));
    userNameEdit->setGeometry(12, 46, 128, 22);
    domainLabel = label("Label1", QLatin1Char('@') + portal::endpoints().mailDomain, QRect(144, 46, 118, 22));

    passwordLabel = label("parol", QStringLiteral("Parol :"), QRect(12, 76, 200, 16));
    passwordEdit = new QLineEdit(signInPanel);
    passwordEdit->setObjectName(QStringLiteral("Edit2"));
    passwordEdit->setGeometry(12, 94, 128, 22);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    rememberCheck = new QCheckBox(QStringLiteral("Yadda saxla"), signInPanel);
    rememberCheck->setObjectName(QStringLiteral("CheckBox1"));
    rememberCheck->setGeometry(12, 124, 128, 20);

    signInButton = new QPushButton(QStringLiteral("OK"), signInPanel);
    signInButton->setObjectName(QStringLiteral("Button1"));
    signInButton->setGeometry(170, 121, 80, 25);
    signInButton->setCursor(Qt::PointingHandCursor);
    signInButton->setDefault(true);

    registerLink = new ClickImage(signInPanel);
    registerLink->setObjectName(QStringLiteral("registert"));
    registerLink->setText(QStringLiteral("Qeydiyyat"));
    registerLink->setGeometry(12, 154, 120, 20);
    QFont link = font();
    link.setUnderline(true);
    link.setPixelSize(13);
    registerLink->setFont(link);
    registerLink->setPalette(red);

    setTabOrder(userNameEdit, passwordEdit);
    setTabOrder(passwordEdit, rememberCheck);
    setTabOrder(rememberCheck, signInButton);

    // signInButton is the window's default button: Enter presses it wherever the key is not
    // taken, as long as the login panel is there.
    desktop::onKeyInTurn(this, {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, [this] {
        // In the search field Enter searches.
        if (focusWidget() == searchEdit) {
            search();
            return;
        }
        if (signInButton->isVisible() && signInButton->isEnabled())
            signInButton->click();
    });
}

void MainWindow::buildBottom()
{
    searchBox = new QGroupBox(QStringLiteral(" AXTAR "), this);
    searchBox->setObjectName(QStringLiteral("GroupBox2"));
    searchBox->setGeometry(4, ClientHeight - 45, ClientWidth - 8, 45);

    // The hint is real text in the field, not a Qt placeholder. Code that reads the field gets it
    // like typed text, and the handler that clears it on a click compares the exact string, so the
    // two must stay the same.
    searchEdit = new QLineEdit(QStringLiteral("Googleda axtar..."), searchBox);
    searchEdit->setObjectName(QStringLiteral("Edit3"));
    // The box is 270 wide, so the field gets 270 - 8 - 32 - 12 = 218 and ends at 226. The picture
    // starts at 270 - 32 - 6 = 232, which leaves a gap of 6.
    searchEdit->setGeometry(8, 16, searchBox->width() - 8 - 32 - 12, 22);

    searchImage = new ClickImage(searchBox);
    searchImage->setObjectName(QStringLiteral("ifind"));
    searchImage->setGeometry(searchBox->width() - 32 - 6, 11, 32, 32);
    searchImage->setAlignment(Qt::AlignCenter);
    searchImage->setScaledContents(true);
    searchImage->setToolTip(QStringLiteral("Axtar"));
    searchImage->setPixmap(assetPixmap(QStringLiteral("pics/find.ico"), QSize(32, 32)));

    advertBox = new QGroupBox(QStringLiteral(" REKLAM "), this);
    advertBox->setObjectName(QStringLiteral("GroupBox1"));
    // Sits directly on top of the search box: 467 - 45 - 105 puts its upper edge at 317.
    advertBox->setGeometry(4, ClientHeight - 45 - 105, ClientWidth - 8, 105);
    auto* adLayout = new QVBoxLayout(advertBox);
    adLayout->setContentsMargins(6, 4, 6, 6);
    advert = new desktop::MovieBox(advertBox);
    advert->setObjectName(QStringLiteral("flash"));
    adLayout->addWidget(advert);

    // Tab order after the login fields.
    setTabOrder(signInButton, searchEdit);
}

void MainWindow::buildActions()
{
    // The name becomes the object name and the hint serves as both status tip and tooltip. The
    // last argument is the state at start: exit and about are usable at once, while the others
    // wait until they are enabled after login.
    const auto action = [this](const char* name, const char* category, const QString& caption, const QString& hint,
                               const QKeySequence& shortcut, bool enabled) {
        auto* a = named(new QAction(caption, this), name);
        a->setProperty("category", QLatin1String(category));
        a->setStatusTip(hint);
        a->setToolTip(hint);
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::ApplicationShortcut);
        a->setEnabled(enabled);
        return a;
    };

    QString site = portal::endpoints().mailDomain;
    // Only the first letter is raised, so "example.org" reads "Example.org" in the hint. The test
    // is needed because an empty string has no first character to change.
    if (!site.isEmpty())
        site[0] = site[0].toUpper();

    // The single shortcut given here is replaced further down by a list that names Alt+F4 again.
    // It stays first there, and so remains the one that shortcut() returns and the tray item
    // shows.
    exitAction = action("Exit", "Main", QStringLiteral("Çıxış"), QStringLiteral("Proqramdan çıx"),
                        QKeySequence(Qt::ALT | Qt::Key_F4), true);
    sendNewsAction = action("Sendnews", "Main", QStringLiteral("Xəbər göndər"), site + QStringLiteral(" saytına xəbər göndər"),
                            QKeySequence(Qt::CTRL | Qt::Key_X), false);
    readMailAction = action("Getmail", "Mail", QStringLiteral("Mail qəbul et"), QStringLiteral("Sizə gələn məktubları qəbul et"),
                            QKeySequence(Qt::Key_F2), false);
    composeAction = action("Sendmail", "Mail", QStringLiteral("Mail göndər"), QStringLiteral("Məktub göndər"),
                           QKeySequence(Qt::Key_F5), false);
    addContactAction = action("Adduser", "Chat", QStringLiteral("İstifadəçi əlavə et"), QStringLiteral("İstifadəçi əlavə et"),
                              QKeySequence(Qt::CTRL | Qt::Key_U), false);
    sendFileAction = action("Sendfile", "Main", QStringLiteral("Fayl göndər"), QStringLiteral("İstifadəçiyə fayl göndər"),
                            QKeySequence(Qt::CTRL | Qt::Key_F), false);
    aboutAction = action("About", "Help", QStringLiteral("Proqram haqda"), QStringLiteral("Proqram haqda məlumat"),
                         QKeySequence(Qt::ALT | Qt::Key_F1), true);
    composeToContactAction =
        action("Sendmailuser", "Mail", QStringLiteral("Mail göndər"), QStringLiteral("Seçdiyin istifadəçiyə məktub göndər"),
               QKeySequence(Qt::CTRL | Qt::Key_M), false);

    // Ctrl+Q ends the program too, as it does most programs: where the desktop takes Alt+F4 for
    // itself (a close request) and there is no tray menu, it is the key that still reaches Exit.
    exitAction->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    connect(exitAction, &QAction::triggered, this, &MainWindow::exitProgram);
}

void MainWindow::buildMenus()
{
    contactMenu = new QMenu(this);
    contactMenu->setObjectName(QStringLiteral("TntPopupMenu1"));
    contactComposeItem = itemFor(contactMenu, "Mailgondr3", composeToContactAction);
    contactSendFileItem = itemFor(contactMenu, "Faylgondr1", sendFileAction);
    separator(contactMenu, "N6");
    deleteContactItem = new QAction(QStringLiteral("Sil"), contactMenu);
    deleteContactItem->setObjectName(QStringLiteral("Sil1"));
    deleteContactItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // Acts while the contact list has the focus.
    deleteContactItem->setShortcutContext(Qt::WidgetShortcut);
    contactMenu->addAction(deleteContactItem);
    users_->addAction(deleteContactItem);
    desktop::openMenuByKeys(users_, contactMenu);
    desktop::keepCurrentWhileAway(users_);

    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("traypopup"));
    showHideItem = trayMenu->addAction(QStringLiteral("Göstər/Gizlət"));
    showHideItem->setObjectName(QStringLiteral("GostrGizlt1"));
    connect(showHideItem, &QAction::triggered, this, &MainWindow::toggleShown);
    separator(trayMenu, "N5");
    trayReaderItem = itemFor(trayMenu, "Mailqbulet2", readMailAction);
    trayComposeItem = itemFor(trayMenu, "Mailgondr2", composeAction);
    traySendNewsItem = itemFor(trayMenu, "Xbrgondr2", sendNewsAction);
    separator(trayMenu, "N4");
    trayAboutItem = itemFor(trayMenu, "Proqramhaqda2", aboutAction);
    websiteItem = trayMenu->addAction(QStringLiteral("Websayt"));
    websiteItem->setObjectName(QStringLiteral("Websayt2"));
    separator(trayMenu, "N3");
    exitItem = itemFor(trayMenu, "Istifadcilavet2", exitAction);

    tray_->setContextMenu(trayMenu);
}

void MainWindow::placeOnScreen()
{
    // Room for the window manager's frame around the client area.
    const QRect wanted(StoredPosition, size() + QSize(8, 30));
    // The frame allowance makes the wanted area 286 by 497, so from (971, 233) it reaches to
    // (1256, 729). A 1280 by 1024 desktop without panels holds that; one of 1024 by 768 does not,
    // and the fallback below applies.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(wanted)) {
            move(StoredPosition);
            return;
        }
    }
    // A screen too small for the stored place: the right edge of the main screen, centred
    // vertically, never off its top-left corner.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        move(StoredPosition);
        return;
    }
    const QRect avail = screen->availableGeometry();
    // On an available area of 1024 by 768 at (0, 0), right() is 1023, so x is 1023 - 286 - 16 =
    // 721 and y is (768 - 497) / 2 = 135. The max() calls matter when the area is smaller than the
    // window: the top-left corner then stays reachable.
    const int x = std::max(avail.left(), avail.right() - wanted.width() - 16);
    const int y = std::max(avail.top(), avail.top() + (avail.height() - wanted.height()) / 2);
    move(x, y);
}

void MainWindow::finishCreation()
{
    skin.setActive(true);
    // `homePage` is a page loader without a view of its own: there is nothing to hide.
    try {
        loadSignInFields();
    } catch (...) {
        // A stored picture that cannot be loaded is reported; start-up still finishes.
        desktop::reportCurrentException();
    }
    advert->setMovie(desktop::exeDir() + QStringLiteral("flash\\intro.swf"));
}

void MainWindow::loadSignInFields()
{
    const session::Account stored = session::Account::read(desktop::settingsPath());
    if (!stored.remembered)
        return;
    account_ = stored;
    rememberCheck->setChecked(true);
    userNameEdit->setText(stored.userName);
    setFieldBytes(passwordEdit, stored.password);
    const std::string picture = store::IniFile(desktop::settingsPath()).ReadString(keys::MainSection, keys::Foto);
    if (!picture.empty())
        desktop::LoadPictureWide(profilePicture, QString::fromStdString(picture));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // At log-off the desktop may close the window: let it, so the session can end.
    if (sessionEnding_) {
        event->accept();
        return;
    }
    // Refused in both remaining cases. Hiding must not count as a close, and an exit has to wait
    // for exitSequence(), which may still be talking to the server.
    event->ignore();
    if (tray_->closeEndsProgram()) {
        exitProgram();
        return;
    }
    tray_->HideMainWindow();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // The tray menu, from the window itself: with the mouse on the header and the logo; from
    // the keyboard wherever the focused control has no menu of its own.
    if (event->reason() != QContextMenuEvent::Mouse || header->geometry().contains(event->pos())) {
        popUpTrayMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos() : QPoint());
        event->accept();
        return;
    }
    // A right click below the header gets the default handling and no tray menu.
    QWidget::contextMenuEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // The keys for a context menu, as a key the focused control left alone. The contact list
    // has a menu of its own.
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    // The modifiers are compared for equality, so Shift+F10 counts but Ctrl+Shift+F10 does not.
    if (menuKey && focusWidget() != users_) {
        popUpTrayMenu(QPoint());
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::popUpTrayMenu(QPoint at)
{
    // From the keyboard: under the header's left edge, where the eye already is, on its first
    // item.
    if (at.isNull()) {
        desktop::popUpForKeys(trayMenu, header->mapToGlobal(QPoint(header->width() / 4, header->height())));
        return;
    }
    trayMenu->popup(at);
}

void MainWindow::showFromTray() { tray_->ShowMainWindow(); }

void MainWindow::toggleShown() { setVisible(!isVisible()); }

// Shared by the Exit action and by closeEvent(). The sequence is a coroutine, so this can return
// while the goodbye to the server is still pending.
void MainWindow::exitProgram() { desktop::runGuarded(exitSequence()); }

void MainWindow::saveContactList()
{
    // Without this test, leaving before the list was filled would overwrite the stored contacts
    // with an empty file.
    if (!contactsLoaded_)
        return;
    std::vector<std::string> names;
    names.reserve(size_t(userlist_->count()));
    // Names are written in the order of the hidden list, as UTF-8, and duplicates are kept as they
    // are.
    for (int i = 0; i < userlist_->count(); ++i)
        names.push_back(userlist_->item(i)->text().toStdString());
    store::WriteContactList(desktop::contactListPath(), names);
}

void MainWindow::commitSession()
{
    sessionEnding_ = true;
    session_.forget();
    try {
        saveContactList();
    } catch (const std::exception& e) {
        // No one can answer a box while the desktop logs off; the list was written at every
        // change anyway.
        std::fprintf(stderr, "ZARVO! Live: %s\n", e.what());
    }
}

}  // namespace zarvo::windows
