// The program by the keyboard: the Menu key and Shift+F10 in every list, Enter and Space on the
// pictures that act as buttons, the focus back where it was after a file dialog, and no key on
// any control of any window that brings the program down.

#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Shell.h"
#include "support/WindowTest.h"
#include "windows/AboutWindow.h"
#include "windows/AddContactDialog.h"
#include "windows/ClickImage.h"
#include "windows/ComposeWindow.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"
#include "windows/NewsWindow.h"
#include "windows/ProfilePictureDialog.h"
#include "windows/ReaderListModel.h"
#include "windows/ReaderWindow.h"
#include "windows/SendFileWindow.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace zarvo;
using windows::ClickImage;
using windows::MainWindow;

namespace {

struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

const Key EveryKey[] = {{"Menu", Qt::Key_Menu, Qt::NoModifier},    {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
                        {"Enter", Qt::Key_Return, Qt::NoModifier}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                        {"Space", Qt::Key_Space, Qt::NoModifier},  {"Esc", Qt::Key_Escape, Qt::NoModifier}};

void closePopups()
{
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// The controls of a window that Tab reaches, as they are now.
QList<QWidget*> focusable(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled())
            out << w;
    }
    return out;
}

// Holds every key press and release and hands them on later, in order, as Qt's AT-SPI bridge
// does while a screen reader listens to the keys (each waits for the reader's answer).
class HeldKeys : public QObject {
public:
    HeldKeys() { qApp->installEventFilter(this); }
    ~HeldKeys() override { qDeleteAll(held_); }

    void handOn()
    {
        passing_ = true;
        for (QKeyEvent* key : std::as_const(held_)) {
            if (QWidget* to = QApplication::focusWidget())
                QApplication::sendEvent(to, key);
        }
        passing_ = false;
        qDeleteAll(held_);
        held_.clear();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (passing_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        held_.append(static_cast<QKeyEvent*>(event->clone()));
        return true;
    }

private:
    QList<QKeyEvent*> held_;
    bool passing_ = false;
};

// The names of the cells of a list that tell a screen reader they have the focus.
QStringList focusedCells(QAbstractItemView* view)
{
    QStringList out;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* cell = list->child(i);
        if (cell && cell->tableCellInterface() && cell->state().focused)
            out << cell->text(QAccessible::Name);
    }
    return out;
}

}  // namespace

class KeyboardTest : public test::WindowTest {
    Q_OBJECT

private:
    // The list a row of the lists' tables names, in its window, shown signed in.
    QAbstractItemView* signedInList(const QString& window, const QString& list)
    {
        showSignedIn();
        QWidget* host = window == QLatin1String("main") ? static_cast<QWidget*>(main()) : forms_->reader;
        if (host != main())
            showWindow(host);
        return test::child<QAbstractItemView>(host, list.toLatin1().constData());
    }

    QStringList opened_;

    // The main window as it shows after a good login, without a server: the contact list with
    // one row, the toolbar pictures, the actions on.
    void showSignedIn()
    {
        start();
        main()->userlist()->addItem(QStringLiteral("Vüqar"));
        main()->users()->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Vüqar")}));
        control("Panel3")->hide();
        control("zarvolive")->hide();
        for (const char* name : {"Panel2", "foto", "inew", "imail", "iadduser", "ihelp", "pname"})
            control(name)->show();
        for (QAction* a : main()->mainActions())
            a->setEnabled(a->objectName() != QLatin1String("Exit"));
        showMain();
    }

    void showWindow(QWidget* window)
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    QList<QWidget*> everyWindow() const
    {
        return {forms_->main,   forms_->about, forms_->addContact, forms_->compose,
                forms_->reader, forms_->news,  forms_->sendFile,   forms_->profilePicture};
    }

private slots:
    void init()
    {
        QVERIFY(makeFolder());
        opened_.clear();
        desktop::setShellOpenerForTesting([this](const QString& url) { opened_ << url; });
        desktop::FileDialogs::resetForTesting();
    }

    void cleanup()
    {
        closePopups();
        desktop::setShellOpenerForTesting({});
        desktop::FileDialogs::resetForTesting();
        endCase();
    }

    // Each list opens its own menu from the keyboard, the contact list right after the login
    // too, when the focus is there.
    void menuKeyOpensTheListsMenu_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<bool>("byMenuKey");
        for (const bool menuKey : {true, false}) {
            const char* key = menuKey ? "Menu" : "Shift+F10";
            QTest::addRow("contact list, %s", key) << "main"
                                                   << "users"
                                                   << "TntPopupMenu1" << menuKey;
            QTest::addRow("message list, %s", key) << "reader"
                                                   << "mesajbox"
                                                   << "TntPopupMenu2" << menuKey;
            QTest::addRow("file list, %s", key) << "reader"
                                                << "TntListView1"
                                                << "TntPopupMenu1" << menuKey;
        }
    }

    void menuKeyOpensTheListsMenu()
    {
        QFETCH(QString, window);
        QFETCH(QString, list);
        QFETCH(QString, menu);
        QFETCH(bool, byMenuKey);
        auto* view = signedInList(window, list);
        if (view->model()->rowCount() > 0)
            view->setCurrentIndex(view->model()->index(0, 0));
        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        if (byMenuKey)
            QTest::keyClick(view, Qt::Key_Menu);
        else
            QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        auto* expected = test::child<QMenu>(view->window(), menu.toLatin1().constData());
        QTRY_COMPARE(QApplication::activePopupWidget(), expected);
        // Where the menu opens from, not off in a corner of the screen.
        QVERIFY(expected->geometry().intersects(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()).adjusted(-4, -4, 4, 4)));
        // On its first item, which a screen reader says at once.
        QVERIFY(expected->activeAction());
        QCOMPARE(expected->activeAction(), expected->actions().first());
        // The window's own menu stays shut.
        QVERIFY(!test::child<QMenu>(main(), "traypopup")->isVisible());
    }

    // The window's menu (the tray menu's items) opened by the keys starts on its first item.
    void windowMenuByKeysStartsOnItsFirstItem_data()
    {
        QTest::addColumn<bool>("byMenuKey");
        QTest::newRow("Menu") << true;
        QTest::newRow("Shift+F10") << false;
    }

    void windowMenuByKeysStartsOnItsFirstItem()
    {
        QFETCH(bool, byMenuKey);
        start();
        showMain();
        auto* field = control<QLineEdit>("Edit3");
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());
        if (byMenuKey)
            QTest::keyClick(field, Qt::Key_Menu);
        else
            QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = test::child<QMenu>(main(), "traypopup");
        QTRY_COMPARE(QApplication::activePopupWidget(), menu);
        QVERIFY(menu->activeAction());
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("Göstər/Gizlət"));
    }

    // A picture that acts as a button is pressed by Enter as by Space, also where the window's
    // Enter presses its default button.
    void enterPressesTheFocusedPicture_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("key");
        for (const auto& [name, key] : {std::pair{"Enter", int(Qt::Key_Return)}, std::pair{"Space", int(Qt::Key_Space)}}) {
            QTest::addRow("register link, %s", name) << "main"
                                                     << "registert" << false << key;
            QTest::addRow("search picture before login, %s", name) << "main"
                                                                   << "ifind" << false << key;
            for (const char* picture : {"foto", "inew", "imail", "iadduser", "ihelp", "ifind"})
                QTest::addRow("%s, %s", picture, name) << "main" << picture << true << key;
        }
    }

    void enterPressesTheFocusedPicture()
    {
        QFETCH(QString, window);
        QFETCH(QString, picture);
        QFETCH(bool, signedIn);
        QFETCH(int, key);
        if (signedIn) {
            showSignedIn();
        } else {
            start();
            showMain();
        }
        QWidget* host = window == QLatin1String("main") ? static_cast<QWidget*>(main()) : forms_->profilePicture;
        if (host != main())
            showWindow(host);
        auto* image = test::child<ClickImage>(host, picture.toLatin1().constData());
        QVERIFY(image->isVisible());
        QVERIFY(image->focusPolicy() & Qt::TabFocus);
        image->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(image->hasFocus());
        QSignalSpy clicked(image, &ClickImage::clicked);
        QSignalSpy signIn(control<QPushButton>("Button1"), &QPushButton::clicked);
        desktop::ErrorCapture capture;
        QTest::keyClick(image, Qt::Key(key));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(signIn.size(), 0);
        closePopups();
    }

    // Back from a file dialog, the window that opened it is the active one again and the
    // focus is on the control that opened it, whatever the desktop did with the activation.
    void focusComesBackAfterAFileDialog_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("send file, cancelled") << "sendFile"
                                              << "fayl" << false;
        QTest::newRow("send file, a file chosen") << "sendFile"
                                                  << "fayl" << true;
        QTest::newRow("profile picture, cancelled") << "profile"
                                                    << "fayl" << false;
        QTest::newRow("profile picture, a file chosen") << "profile"
                                                        << "fayl" << true;
    }

    void focusComesBackAfterAFileDialog()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QFETCH(bool, chosen);
        showSignedIn();
        QWidget* host = window == QLatin1String("sendFile") ? static_cast<QWidget*>(forms_->sendFile) : forms_->profilePicture;
        showWindow(host);
        auto* opener = test::child<QPushButton>(host, button.toLatin1().constData());
        opener->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(opener->hasFocus());
        QVERIFY(test::writeFile(file(QStringLiteral("şəkil.png")), QByteArray()));

        // The real dialog, answered once it is up. Once it has gone, this platform, as some
        // window managers do, leaves no window active by itself.
        desktop::FileDialogs::runDialogsForTesting(true);
        bool seen = false;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            answer.stop();
            if (chosen) {
                test::child<QLineEdit>(dialog, "fileNameEdit")->setText(file(QStringLiteral("şəkil.png")));
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        answer.start();
        desktop::ErrorCapture capture;
        QTest::keyClick(opener, Qt::Key_Space);
        desktop::FileDialogs::runDialogsForTesting(false);
        QVERIFY(seen);
        QTRY_COMPARE(QApplication::activeWindow(), host);
        QTRY_COMPARE(QApplication::focusWidget(), opener);
    }

    // A window's own keys act after the keys typed before them, also while something between
    // the keyboard and the program holds the key presses for a while.
    void keysActInTheirTurn_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("Enter after the search words") << "search";
        QTest::newRow("Ctrl+Del after Down in the contact list") << "contacts";
        QTest::newRow("Enter after the new contact's name") << "add contact";
    }

    void keysActInTheirTurn()
    {
        QFETCH(QString, road);
        QVERIFY(test::writeFile(listFile(), "Əli\r\nVəli\r\n"));
        QVERIFY(test::writeFile(iniFile(), "[Əli]\r\nName=Əli\r\n[Vəli]\r\nName=Vəli\r\n"));
        showSignedIn();
        main()->users()->clear();
        main()->userlist()->clear();
        main()->loadContacts();
        QCOMPARE(test::columnTexts(main()->users()), (QStringList{"Əli", "Vəli"}));
        desktop::ErrorCapture capture;
        auto held = std::make_unique<HeldKeys>();
        if (road == QLatin1String("search")) {
            auto* field = control<QLineEdit>("Edit3");
            field->clear();
            field->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(field->hasFocus());
            test::typeKeys(field, QStringLiteral("kitabxana"));
            QTest::keyClick(field, Qt::Key_Return);
            held->handOn();
            QCOMPARE(opened_.size(), 1);
            QVERIFY2(opened_.first().endsWith(QLatin1String("kitabxana")), qPrintable(opened_.first()));
        } else if (road == QLatin1String("contacts")) {
            QTreeWidget* list = main()->users();
            list->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list->hasFocus());
            list->setCurrentItem(list->topLevelItem(0));
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
            held->handOn();
            QCOMPARE(test::columnTexts(list), QStringList{"Əli"});
        } else {
            held.reset();
            QMetaObject::invokeMethod(test::child<ClickImage>(main(), "iadduser"), "click");
            QWidget* dialog = forms_->addContact;
            QTRY_VERIFY(dialog->isVisible());
            showWindow(dialog);
            auto* name = test::child<QLineEdit>(dialog, "ead");
            auto* address = test::child<QLineEdit>(dialog, "email");
            name->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(name->hasFocus());
            test::typeKeys(name, QStringLiteral("Elşən"));
            address->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(address->hasFocus());
            held = std::make_unique<HeldKeys>();
            test::typeKeys(address, QStringLiteral("elsen@zarvo.example"));
            QTest::keyClick(address, Qt::Key_Return);
            held->handOn();
            QTRY_COMPARE(test::columnTexts(main()->users()).value(2), QStringLiteral("Elşən"));
        }
        held.reset();
        capture.takeAll();
    }

    // A list with the focus shows it at a glance, also with no current row: a dark line with a
    // light one inside on its frame.
    void everyListShowsItsFocus_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("list");
        QTest::newRow("contact list") << "main"
                                      << "users";
        QTest::newRow("message list") << "reader"
                                      << "mesajbox";
        QTest::newRow("file list") << "reader"
                                   << "TntListView1";
    }

    void everyListShowsItsFocus()
    {
        QFETCH(QString, window);
        QFETCH(QString, list);
        auto* view = signedInList(window, list);
        view->setCurrentIndex(QModelIndex());
        view->clearFocus();
        QTRY_VERIFY(!view->hasFocus());
        const QImage without = view->grab().toImage();
        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        const QImage with = view->grab().toImage();
        const int middle = with.height() / 2;
        QCOMPARE(QColor(with.pixel(0, middle)), QColor(Qt::black));
        QCOMPARE(QColor(with.pixel(1, middle)), QColor(Qt::white));
        QVERIFY(QColor(without.pixel(0, middle)) != QColor(Qt::black) || QColor(without.pixel(1, middle)) != QColor(Qt::white));
    }

    // A list the focus has left tells a screen reader no cell of its own is focused, whichever
    // row is current, also one the program made current meanwhile; back by the keys, the current
    // row's cell is focused again and Up goes on from it. (That the reader is told so is seen on
    // a real AT-SPI bus, end to end: offscreen, Qt tells accessibility nothing.)
    void aListWithoutTheFocusHasNoFocusedCell_data() { everyListShowsItsFocus_data(); }

    void aListWithoutTheFocusHasNoFocusedCell()
    {
        QFETCH(QString, window);
        QFETCH(QString, list);
        auto* view = signedInList(window, list);
        const QStringList names{QStringLiteral("Birinci"), QStringLiteral("İkinci"), QStringLiteral("Üçüncü")};
        if (auto* rows = qobject_cast<windows::ReaderListModel*>(view->model())) {
            for (const QString& subject : names)
                rows->append({.number = 1, .uid = subject.toUtf8(), .from = subject, .subject = subject, .date = {}, .size = 1});
            rows->flush();
        } else {
            auto* tree = qobject_cast<QTreeWidget*>(view);
            tree->clear();
            for (const QString& name : names)
                tree->addTopLevelItem(new QTreeWidgetItem({name}));
        }
        QCOMPARE(view->model()->rowCount(), 3);
        const auto nameOf = [view](int row) { return view->model()->index(row, 0).data().toString(); };

        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_Home);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(focusedCells(view), QStringList{nameOf(1)});

        QTest::keyClick(view, Qt::Key_Tab);
        QTRY_VERIFY(!view->hasFocus());
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(focusedCells(view), QStringList());
        // The program makes a row current meanwhile (a listing, a delete): still none.
        view->setCurrentIndex(view->model()->index(2, 0));
        QCOMPARE(focusedCells(view), QStringList());

        QWidget* away = QApplication::focusWidget();
        QTest::keyClick(away, Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(focusedCells(view), QStringList{nameOf(2)});
        QTest::keyClick(view, Qt::Key_Up);
        QCOMPARE(view->currentIndex().row(), 1);
        QCOMPARE(focusedCells(view), QStringList{nameOf(1)});
    }

    // The about window opens with the focus on its artwork, whose words a screen reader reads.
    void aboutWindowOpensOnItsWords()
    {
        showSignedIn();
        QWidget* about = forms_->about;
        showWindow(about);
        auto* artwork = test::child<QWidget>(about, "Image1");
        QTRY_COMPARE(QApplication::focusWidget(), artwork);
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(artwork);
        QVERIFY(told);
        QVERIFY(told->state().focused);
        QVERIFY(told->text(QAccessible::Description).contains(QStringLiteral("Versiya")));
    }

    // Menu, Shift+F10, Enter, Space and Esc on every control Tab reaches, in every window,
    // before and after the login: whatever each does, the program carries on.
    void noKeyBringsTheProgramDown_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    void noKeyBringsTheProgramDown()
    {
        QFETCH(bool, signedIn);
        if (signedIn) {
            showSignedIn();
        } else {
            start();
            showMain();
        }
        desktop::ErrorCapture capture;
        int pressed = 0;
        for (QWidget* window : everyWindow()) {
            showWindow(window);
            for (QWidget* c : focusable(window)) {
                for (const Key& key : EveryKey) {
                    if (!window->isVisible())
                        showWindow(window);
                    // A key before may have taken the control's panel away (the login panel).
                    if (!c->isVisibleTo(window) || !c->isEnabled())
                        break;
                    c->setFocus(Qt::TabFocusReason);
                    QTest::keyClick(c, key.key, key.modifiers);
                    ++pressed;
                    closePopups();
                    QTest::qWait(1);
                }
            }
            closePopups();
            window->hide();
        }
        QVERIFY(pressed > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!forms_->reader->busy(), 10000);
        capture.takeAll();
    }
};

QTEST_MAIN(KeyboardTest)
#include "tst_Keyboard.moc"
