/*
 * Builds the main window in code and runs its start, hide and exit paths. The constructor creates
 * the controls, actions and menus in dependent steps, lets the connect steps attach their
 * handlers, and then has FormCreate load the remembered login into the finished fields. A close
 * request normally only hides the window; Exit runs a coroutine that saves the contact list,
 * disconnects the POP3 client and then signals the application to end. A desktop log-off takes a
 * shorter, synchronous path through commitSession. Three flags steer this: contactsLoaded_ permits
 * writing the list, exiting_ blocks a second exit, and sessionEnding_ lets closeEvent accept.
 */
#include "windows/Main.h"

#include "app/StorePaths.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/FocusStyle.h"
#include "desktop/Guarded.h"
#include "desktop/HiddenPage.h"
#include "desktop/MovieBox.h"
#include "desktop/Pictures.h"
#include "desktop/Placement.h"
#include "desktop/QtTexts.h"
#include "desktop/TrayIcon.h"
#include "mail/Pop3Client.h"
#include "portal/Endpoints.h"
#include "store/ContactListFile.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"
#include "windows/ClickImage.h"
#include "windows/FieldBytes.h"
#include "windows/ToolWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

namespace zarvo::windows {

namespace keys = store::keys;

namespace {

// The height is shared out from top to bottom as header 81, contact area 236, advertisement box
// 105 and search box 45, which add up to 467. The build methods repeat these numbers, so a change
// to one has to be carried through all of them.
constexpr int ClientWidth = 278;
constexpr int ClientHeight = 467;
// Preferred top-left corner; placeOnScreen uses it when the whole window fits there on one screen,
// or when there is no screen to measure.
const QPoint StoredPosition(971, 233);
// clInactiveCaptionText of the classic blue desktop theme
const QColor WindowColour(216, 228, 248);

// A picture that ships with the program; the window looks finished without it too.
QPixmap assetPixmap(const QString& relative, QSize size = {})
{
    const QString path = desktop::exePath(relative);
    // With a size, the file is loaded as an icon, so that an .ico holding several sizes can supply
    // a fitting one. If the icon offers no sizes, the plain load below is tried, and a file that
    // cannot be read ends as a null pixmap, which callers can test with isNull().
    if (size.isValid()) {
        const QIcon icon(path);
        if (!icon.availableSizes().isEmpty())
            return icon.pixmap(size);
    }
    return QPixmap(path);
}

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
    p.setFont(f);
    p.setPen(QColor(255, 196, 64));
    p.drawText(QRect(0, 46, ClientWidth, 24), Qt::AlignCenter, QStringLiteral("Live"));
    return pm;
}

QIcon drawnTrayIcon()
{
    QPixmap pm(32, 32);
    // A new QPixmap has undefined content, and the rounded rectangle leaves the corners and a
    // one-pixel border unpainted, so the pixmap is cleared first.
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

QAction* separator(QMenu* menu, const char* name)
{
    QAction* sep = menu->addSeparator();
    sep->setObjectName(QLatin1String(name));
    return sep;
}

// A menu item bound to an action: shows the action's caption and shortcut, greys with it and
// runs it. The item is not the action itself, so that the item keeps its own name and the
// action stays out of Qt's shortcut map (the ShortcutRouter dispatches it).
QAction* itemFor(QMenu* menu, const char* name, QAction* action)
{
    auto* item = new QAction(menu);
    item->setObjectName(QLatin1String(name));
    // Captures both pointers by value, since the lambda outlives this call inside the connection
    // below. That connection has item as its context, so it ends when the item is destroyed and
    // sync never touches a deleted item.
    auto sync = [item, action] {
        item->setText(action->text());
        item->setShortcut(action->shortcut());
        item->setStatusTip(action->statusTip());
        item->setToolTip(action->toolTip());
        item->setEnabled(action->isEnabled());
    };
    // QAction::changed reports later changes only, so the first copy has to be made by hand.
    // Without it the item would have no caption until the action next changed.
    sync();
    QObject::connect(action, &QAction::changed, item, sync);
    QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    menu->addAction(item);
    return item;
}

}  // namespace

// The members are initialised in their declaration order in the class, so skin is constructed
// before forms_ is set. The pointers to controls, actions and menus are null until the build steps
// in the body assign them.
TForm1::TForm1(Forms* forms, QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
    , forms_(forms)
{
    setObjectName(QStringLiteral("Form1"));
    desktop::setMainWindow(this);
    desktop::FocusStyle::install();
    desktop::installAzerbaijaniQtTexts();
    setWindowTitle(QStringLiteral("ZARVO! Live"));
    // CustomizeWindowHint switches off the default title bar hints, so the title, system menu and
    // close button each have to be requested. No minimise or maximise button is requested.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    applyWindowFont(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, WindowColour);
    setPalette(pal);
    setAutoFillBackground(true);

    // The order of the build steps matters. buildMenus needs tray_ from buildComponents, users_
    // from buildContacts and the actions from buildActions; buildBottom continues the tab order
    // from Button1, which buildLoginPanel creates. The connect steps follow once the objects they
    // wire exist.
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

    // Runs after all build steps because it writes into Edit1, Edit2, CheckBox1, foto and flash.
    FormCreate();
    // The search for line edits covers only children that exist at the time of the call, so it
    // comes after every field has been built. A field added later would not be covered.
    takeLineBreaksAsSpaces(this);
}

TForm1::~TForm1()
{
    // The hidden list empties itself while the children go, when this object is a TForm1 no more.
    disconnect(userlist_->model(), nullptr, this, nullptr);
}

// The pointers are set by buildActions, so the list is usable only once the constructor has got
// that far.
QList<QAction*> TForm1::mainActions() const
{
    return {Exit, Sendnews, Getmail, Sendmail, Adduser, Sendfile, About, Sendmailuser};
}

void TForm1::buildComponents()
{
    tray_ = new desktop::TrayIcon(this, this);
    tray_->setObjectName(QStringLiteral("tray"));
    const QIcon trayIcon(desktop::exePath(QStringLiteral("pics/icon1.ico")));
    // A QIcon made from a path is not null merely because its file is missing, so the test asks
    // for available sizes instead of isNull().
    tray_->setIcon(trayIcon.availableSizes().isEmpty() ? drawnTrayIcon() : trayIcon);
    connect(tray_, &desktop::TrayIcon::activated, this, &TForm1::trayDblClick);

    pop_ = new mail::Pop3Client(this);
    pop_->setObjectName(QStringLiteral("pop"));
    pop_->setHost(portal::endpoints().mailHost);
    pop_->setPort(portal::endpoints().pop3Port);
    // If the configured name yields no TLS mode, Required is used.
    pop_->setTls(
        {mail::tlsModeFromName(portal::endpoints().pop3Tls).value_or(mail::TlsMode::Required), portal::endpoints().caFile});

    const auto timer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        return t;
    };
    // Intervals in milliseconds: 200, 20 and 23 seconds. The timers are only created here, not
    // started.
    Timer1 = timer("Timer1", 200000);
    Timer2 = timer("Timer2", 20000);
    Timer3 = timer("Timer3", 23000);

    // Icons 0 to 14 are the contact pictures; a missing file leaves an empty picture.
    for (int i = 0; i < 15; ++i)
        ImageList1.append(QIcon(desktop::exePath(QStringLiteral("icons/%1.ico").arg(i))));

    web = new desktop::HiddenPage(this);
    web->setObjectName(QStringLiteral("web"));
}

// The controls are siblings inside Panel1, and later siblings stack above earlier ones. The logo
// fills the panel and is therefore created first, or it would cover the rest. foto, pname and the
// four tool images start hidden, so at first the logo is all there is to see.
void TForm1::buildHeader()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, ClientWidth, 81);

    zarvolive = new QLabel(Panel1);
    zarvolive->setObjectName(QStringLiteral("zarvolive"));
    zarvolive->setGeometry(Panel1->rect());
    zarvolive->setScaledContents(true);
    const QPixmap logo = assetPixmap(QStringLiteral("pics/logo.png"));
    zarvolive->setPixmap(logo.isNull() ? drawnLogo() : logo);

    foto = new ClickImage(Panel1);
    foto->setObjectName(QStringLiteral("foto"));
    foto->setGeometry(8, 10, 70, 65);
    foto->setAlignment(Qt::AlignCenter);
    foto->setScaledContents(true);
    foto->setPixmap(assetPixmap(QStringLiteral("pics/avatar.png")));
    foto->hide();

    pname = new QLabel(Panel1);
    pname->setObjectName(QStringLiteral("pname"));
    pname->setGeometry(95, 10, ClientWidth - 95 - 4, 20);
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(13);
    pname->setFont(bold);
    pname->hide();

    // The tool images are 32 pixels wide and placed 38 apart (95, 133, 171, 209), which leaves
    // gaps of 6 pixels.
    const auto toolImage = [this](const char* name, int x, const QString& hint, const char* picture) {
        auto* image = new ClickImage(Panel1);
        image->setObjectName(QLatin1String(name));
        image->setGeometry(x, 43, 32, 32);
        image->setAlignment(Qt::AlignCenter);
        image->setToolTip(hint);
        image->setPixmap(assetPixmap(QLatin1String(picture), QSize(32, 32)));
        image->hide();
        return image;
    };
    inew = toolImage("inew", 95, QStringLiteral("Məktub göndər (F5)"), "pics/newmail.ico");
    imail = toolImage("imail", 133, QStringLiteral("Məktub qəbul et (F2)"), "pics/email.ico");
    iadduser = toolImage("iadduser", 171, QStringLiteral("İstifadəçi əlavə et (Ctrl+U)"), "pics/adduser.ico");
    ihelp = toolImage("ihelp", 209, QStringLiteral("Proqram haqda (Alt+F1)"), "pics/help.ico");

    // The count of waiting messages, over imail.
    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(146, 52, 40, 16);
    QFont countFont = font();
    countFont.setBold(true);
    Label2->setFont(countFont);
    QPalette red = Label2->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label2->setPalette(red);
    // The label spans x 146 to 185, over imail (133 to 164) and into iadduser (from 171). Without
    // this attribute it would take the clicks and hover events meant for those images.
    Label2->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label2->raise();
}

void TForm1::buildContacts()
{
    // Between the header and the two group boxes at the bottom.
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // The height is 467 - 81 - 105 - 45 = 236, so the panel ends at y 317, where GroupBox1 begins.
    // It starts hidden because the login panel occupies the same area.
    Panel2->setGeometry(0, 81, ClientWidth, ClientHeight - 81 - 105 - 45);
    Panel2->hide();

    users_ = new QTreeWidget(Panel2);
    users_->setObjectName(QStringLiteral("users"));
    users_->setGeometry(8, 4, ClientWidth - 16, Panel2->height() - 8);
    users_->setColumnCount(1);
    users_->setHeaderLabels({QStringLiteral("İstifadəçilər")});
    users_->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    users_->header()->setStretchLastSection(false);
    // The list is 262 pixels wide, so a fixed column of 240 leaves 22 for the frame and a vertical
    // scroll bar.
    users_->setColumnWidth(0, 240);
    users_->setRootIsDecorated(false);
    users_->setItemsExpandable(false);
    users_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    users_->setSelectionMode(QAbstractItemView::SingleSelection);
    users_->setIconSize(QSize(32, 32));
    users_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so it is mapped from the
    // viewport; mapping from users_ would ignore the header's height. TntPopupMenu1 is read when
    // the signal arrives, which is why it may still be null while this connection is made.
    connect(users_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { TntPopupMenu1->popup(users_->viewport()->mapToGlobal(pos)); });

    userlist_ = new QListWidget(Panel2);
    userlist_->setObjectName(QStringLiteral("userlist"));
    userlist_->hide();
    QAbstractItemModel* lines = userlist_->model();
    // The four connections cover added, removed, cleared and edited lines. Since removals and
    // resets count too, a list the user has emptied is also written by saveContactList, while one
    // that was never touched is skipped.
    const auto loaded = [this] { contactsLoaded_ = true; };
    connect(lines, &QAbstractItemModel::rowsInserted, this, loaded);
    connect(lines, &QAbstractItemModel::rowsRemoved, this, loaded);
    connect(lines, &QAbstractItemModel::modelReset, this, loaded);
    connect(lines, &QAbstractItemModel::dataChanged, this, loaded);
}

// Builds the login form over the area of the contact panel, which starts hidden while this one
// starts visible. Child coordinates are relative to Panel3.
void TForm1::buildLoginPanel()
{
    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(8, 87, 262, 177);

    const auto label = [this](const char* name, const QString& text, QRect geometry) {
        auto* l = new QLabel(text, Panel3);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        return l;
    };

    error = label("error", QStringLiteral("Qoşulma Alınmadı! Yenidən yoxlayın."), QRect(0, 4, 262, 18));
    error->setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setBold(true);
    error->setFont(bold);
    QPalette red = error->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    error->setPalette(red);
    error->hide();

    User = label("User", QStringLiteral("İstifadəçi adı :"), QRect(12, 28, 200, 16));
    Edit1 = new QLineEdit(Panel3);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(12, 46, 128, 22);
    Label1 = label("Label1", QLatin1Char('@') + portal::endpoints().mailDomain, QRect(144, 46, 118, 22));

    parol = label("parol", QStringLiteral("Parol :"), QRect(12, 76, 200, 16));
    Edit2 = new QLineEdit(Panel3);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(12, 94, 128, 22);
    Edit2->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, shown in place of each typed character.
    Edit2->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    CheckBox1 = new QCheckBox(QStringLiteral("Yadda saxla"), Panel3);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(12, 124, 128, 20);

    Button1 = new QPushButton(QStringLiteral("OK"), Panel3);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(170, 121, 80, 25);
    Button1->setCursor(Qt::PointingHandCursor);
    Button1->setDefault(true);

    registert = new ClickImage(Panel3);
    registert->setObjectName(QStringLiteral("registert"));
    registert->setText(QStringLiteral("Qeydiyyat"));
    registert->setGeometry(12, 154, 120, 20);
    QFont link = font();
    link.setUnderline(true);
    link.setPixelSize(13);
    registert->setFont(link);
    registert->setPalette(red);

    // setTabOrder places its second widget directly after its first, so the pairs have to be given
    // in sequence. buildBottom adds Edit3 to the end of this chain.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, CheckBox1);
    setTabOrder(CheckBox1, Button1);

    // Button1 is the window's default button: Enter presses it wherever the key is not
    // taken, as long as the login panel is there.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        // Qt's own handling of default buttons for Enter belongs to QDialog, and this window is a
        // plain QWidget, so the keys need shortcuts. Return and the keypad's Enter are different
        // keys and get one each.
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] {
            // isVisible() is also false when a parent is hidden, so hiding Panel3 is enough to
            // stop Enter from starting a login.
            if (Button1->isVisible() && Button1->isEnabled())
                Button1->click();
        });
    }
}

void TForm1::buildBottom()
{
    GroupBox2 = new QGroupBox(QStringLiteral(" AXTAR "), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(4, ClientHeight - 45, ClientWidth - 8, 45);

    // This prompt is the field's real text, not a placeholder, so text() returns it until
    // something replaces it.
    Edit3 = new QLineEdit(QStringLiteral("Googleda axtar..."), GroupBox2);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    // The box is 270 wide, which makes the field 270 - 8 - 32 - 12 = 218 and ends it at 226. ifind
    // starts at 270 - 32 - 6 = 232, leaving 6 pixels on either side of it.
    Edit3->setGeometry(8, 16, GroupBox2->width() - 8 - 32 - 12, 22);

    ifind = new ClickImage(GroupBox2);
    ifind->setObjectName(QStringLiteral("ifind"));
    ifind->setGeometry(GroupBox2->width() - 32 - 6, 11, 32, 32);
    ifind->setAlignment(Qt::AlignCenter);
    ifind->setScaledContents(true);
    ifind->setToolTip(QStringLiteral("Axtar"));
    ifind->setPixmap(assetPixmap(QStringLiteral("pics/find.ico"), QSize(32, 32)));

    GroupBox1 = new QGroupBox(QStringLiteral(" REKLAM "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(4, ClientHeight - 45 - 105, ClientWidth - 8, 105);
    auto* adLayout = new QVBoxLayout(GroupBox1);
    adLayout->setContentsMargins(6, 4, 6, 6);
    flash = new desktop::MovieBox(GroupBox1);
    flash->setObjectName(QStringLiteral("flash"));
    adLayout->addWidget(flash);

    // Tab order after the login fields.
    setTabOrder(Button1, Edit3);
}

void TForm1::buildActions()
{
    // Exit and About start enabled, the other six disabled. The actions get the window as parent
    // but are deliberately not added to it as a widget's actions, which would register their
    // shortcuts with Qt.
    const auto action = [this](const char* name, const char* category, const QString& caption, const QString& hint,
                               const QKeySequence& shortcut, bool enabled) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setProperty("category", QLatin1String(category));
        a->setStatusTip(hint);
        a->setToolTip(hint);
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::ApplicationShortcut);
        a->setEnabled(enabled);
        return a;
    };

    QString site = portal::endpoints().mailDomain;
    // Indexing the first character of an empty string is out of range, so an empty domain is left
    // as it is.
    if (!site.isEmpty())
        site[0] = site[0].toUpper();

    Exit = action("Exit", "Main", QStringLiteral("Çıxış"), QStringLiteral("Proqramdan çıx"), QKeySequence(Qt::ALT | Qt::Key_F4),
                  true);
    Sendnews = action("Sendnews", "Main", QStringLiteral("Xəbər göndər"), site + QStringLiteral(" saytına xəbər göndər"),
                      QKeySequence(Qt::CTRL | Qt::Key_X), false);
    Getmail = action("Getmail", "Mail", QStringLiteral("Mail qəbul et"), QStringLiteral("Sizə gələn məktubları qəbul et"),
                     QKeySequence(Qt::Key_F2), false);
    Sendmail = action("Sendmail", "Mail", QStringLiteral("Mail göndər"), QStringLiteral("Məktub göndər"),
                      QKeySequence(Qt::Key_F5), false);
    Adduser = action("Adduser", "Chat", QStringLiteral("İstifadəçi əlavə et"), QStringLiteral("İstifadəçi əlavə et"),
                     QKeySequence(Qt::CTRL | Qt::Key_U), false);
    Sendfile = action("Sendfile", "Main", QStringLiteral("Fayl göndər"), QStringLiteral("İstifadəçiyə fayl göndər"),
                      QKeySequence(Qt::CTRL | Qt::Key_F), false);
    About = action("About", "Help", QStringLiteral("Proqram haqda"), QStringLiteral("Proqram haqda məlumat"),
                   QKeySequence(Qt::ALT | Qt::Key_F1), true);
    Sendmailuser = action("Sendmailuser", "Mail", QStringLiteral("Mail göndər"),
                          QStringLiteral("Seçdiyin istifadəçiyə məktub göndər"), QKeySequence(Qt::CTRL | Qt::Key_M), false);

    connect(Exit, &QAction::triggered, this, &TForm1::ExitExecute);
}

// Fills the contact list's popup and the tray menu. Entries that stand for a main action go
// through itemFor and so follow its caption and enabled state; Sil1, GostrGizlt1 and Websayt2 have
// no such action behind them and are plain menu items.
void TForm1::buildMenus()
{
    TntPopupMenu1 = new QMenu(this);
    TntPopupMenu1->setObjectName(QStringLiteral("TntPopupMenu1"));
    Mailgondr3 = itemFor(TntPopupMenu1, "Mailgondr3", Sendmailuser);
    Faylgondr1 = itemFor(TntPopupMenu1, "Faylgondr1", Sendfile);
    separator(TntPopupMenu1, "N6");
    Sil1 = new QAction(QStringLiteral("Sil"), TntPopupMenu1);
    Sil1->setObjectName(QStringLiteral("Sil1"));
    Sil1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // Acts while the contact list has the focus.
    Sil1->setShortcutContext(Qt::WidgetShortcut);
    TntPopupMenu1->addAction(Sil1);
    // The same action is added to the list as well as to the menu. A WidgetShortcut acts only for
    // a focused widget that holds the action, so without this line Ctrl+Delete would do nothing in
    // the list.
    users_->addAction(Sil1);

    traypopup = new QMenu(this);
    traypopup->setObjectName(QStringLiteral("traypopup"));
    GostrGizlt1 = traypopup->addAction(QStringLiteral("Göstər/Gizlət"));
    GostrGizlt1->setObjectName(QStringLiteral("GostrGizlt1"));
    connect(GostrGizlt1, &QAction::triggered, this, &TForm1::GostrGizlt1Click);
    separator(traypopup, "N5");
    Mailqbulet2 = itemFor(traypopup, "Mailqbulet2", Getmail);
    Mailgondr2 = itemFor(traypopup, "Mailgondr2", Sendmail);
    Xbrgondr2 = itemFor(traypopup, "Xbrgondr2", Sendnews);
    separator(traypopup, "N4");
    Proqramhaqda2 = itemFor(traypopup, "Proqramhaqda2", About);
    Websayt2 = traypopup->addAction(QStringLiteral("Websayt"));
    Websayt2->setObjectName(QStringLiteral("Websayt2"));
    separator(traypopup, "N3");
    // The last entry of the tray menu mirrors Exit and so starts the exit sequence.
    Istifadcilavet2 = itemFor(traypopup, "Istifadcilavet2", Exit);

    tray_->setContextMenu(traypopup);
}

void TForm1::placeOnScreen()
{
    // Room for the window manager's frame around the client area.
    const QRect wanted(StoredPosition, size() + QSize(8, 30));
    for (QScreen* screen : QGuiApplication::screens()) {
        // The whole framed window, 286 by 497, has to lie within a single screen. At the stored
        // place it reaches x 1256 and y 729, so an available area of 1280 by 1024 from the origin
        // accepts it, while 1280 by 720 is too low.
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
    // For an available area of 1280 by 720 at the origin, x is 1279 - 286 - 16 = 977 and y is (720
    // - 497) / 2 = 111. With a height of 400 the centring would give a negative y, and max() holds
    // the window at the top edge.
    const int x = std::max(avail.left(), avail.right() - wanted.width() - 16);
    const int y = std::max(avail.top(), avail.top() + (avail.height() - wanted.height()) / 2);
    move(x, y);
}

void TForm1::FormCreate()
{
    skin.setActive(true);
    // `web` is a page loader without a view of its own: there is nothing to hide.
    try {
        GetSettings();
    } catch (...) {
        // A stored picture that cannot be loaded is reported; start-up still finishes.
        desktop::reportCurrentException();
    }
    // GetSettings has left the scrambled bytes in Edit2, and this replaces them with the plain
    // password. It goes through fieldBytes because those bytes need not be valid UTF-8. It stands
    // outside the try block so that a picture that fails to load does not leave the scrambled form
    // in the field, and it must run just once per load.
    setFieldBytes(Edit2, QByteArray::fromStdString(store::UnscramblePassword(fieldBytes(Edit2).toStdString())));
    flash->setMovie(desktop::exeDir() + QStringLiteral("flash\\intro.swf"));
}

void TForm1::GetSettings()
{
    const store::IniFile ini(settingsPath());
    // Any value other than "1" leaves the login fields and the picture as they were built.
    if (ini.ReadString(keys::MainSection, keys::Remember) != "1")
        return;
    CheckBox1->setChecked(true);
    Edit1->setText(QString::fromStdString(ini.ReadString(keys::MainSection, keys::Username)));
    // The scrambled form; FormCreate unscrambles it.
    setFieldBytes(Edit2, QByteArray::fromStdString(ini.ReadBytes(keys::MainSection, keys::Parol)));
    // The picture comes last because loading it may throw; by then the name and password are
    // already in their fields, and FormCreate can go on with them.
    const std::string picture = ini.ReadString(keys::MainSection, keys::Foto);
    if (!picture.empty())
        desktop::LoadPictureWide(foto, QString::fromStdString(picture));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // At log-off the desktop may close the window: let it, so the session can end.
    if (sessionEnding_) {
        event->accept();
        return;
    }
    // Ignoring the event makes Qt keep the window open; hiding it is then left to the tray icon,
    // whose activation brings it back through trayDblClick.
    event->ignore();
    tray_->HideMainWindow();
}

void TForm1::trayDblClick() { tray_->ShowMainWindow(); }

void TForm1::GostrGizlt1Click() { setVisible(!isVisible()); }

// A slot cannot await, so the coroutine is handed to runGuarded.
void TForm1::ExitExecute() { desktop::runGuarded(exitSequence()); }

QCoro::Task<> TForm1::exitSequence()
{
    // A second Exit while the first still says goodbye to the server changes nothing.
    if (exiting_)
        co_return;
    // Set before the first co_await, because other events can run while the coroutine is suspended
    // and a second Exit has to find the flag already up.
    exiting_ = true;
    // A failed step stops the exit; choosing Exit again starts over.
    auto startOver = qScopeGuard([this] { exiting_ = false; });

    // Saving comes before the disconnect, so a list that cannot be written stops the exit while
    // the POP3 client is still untouched.
    saveContactList();
    {
        // Waits until any other holder of the client's lock is done, so that the disconnect does
        // not cut into its exchange with the server. The block releases the lock before the end is
        // signalled.
        auto lock = co_await pop_->lock().acquire();
        co_await pop_->Disconnect();
    }
    // From here on exiting_ stays true, so a further Exit does not emit the signal twice.
    startOver.dismiss();
    emit applicationEndRequested();
}

void TForm1::saveContactList()
{
    if (!contactsLoaded_)
        return;
    // The names come from the hidden userlist_, not from the visible rows, and keep its order in
    // the file. A failed write throws to the caller: exitSequence then gives up the exit, while
    // commitSession only logs the error.
    std::vector<std::string> names;
    names.reserve(size_t(userlist_->count()));
    for (int i = 0; i < userlist_->count(); ++i)
        names.push_back(userlist_->item(i)->text().toStdString());
    store::WriteContactList(contactListPath(), names);
}

void TForm1::commitSession()
{
    // Set before the save, so that closeEvent accepts the close even if writing the list fails.
    sessionEnding_ = true;
    try {
        saveContactList();
    } catch (const std::exception& e) {
        // No one can answer a box while the desktop logs off; the list was written at every
        // change anyway.
        std::fprintf(stderr, "ZARVO! Live: %s\n", e.what());
    }
}

}  // namespace zarvo::windows
