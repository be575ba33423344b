#include "desktop/ErrorReport.h"
#include "desktop/Guarded.h"
#include "desktop/Placement.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <stdexcept>

using namespace zarvo::desktop;

namespace {

// Fails before its first suspension, so the exception is already stored in the task when the call
// returns.
QCoro::Task<> throwAtOnce()
{
    throw std::runtime_error("Connection refused");
    // Never reached, but without a co_ keyword this would be an ordinary function and the
    // exception would leave the call itself instead of going into the task.
    co_return;
}

// Fails only after a suspension of 10 ms, so the exception appears once the event loop runs, long
// after the caller went on. The timer is a local of the coroutine and stays alive in its frame
// during the wait.
QCoro::Task<> throwAfterWait()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    throw std::runtime_error("Server stopped answering");
}

// Succeeds after the same wait. The flag is held by reference across the suspension, so the
// caller's variable must live until it turns true.
QCoro::Task<> finishQuietly(bool& done)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    done = true;
}

// Counts visible boxes only: one that was closed but still waits for its deletion is left out.
QList<QMessageBox*> openBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

void closeAll()
{
    // Closing works on a list taken beforehand, so boxes that vanish from the application's
    // widgets do not disturb the loop.
    for (QMessageBox* box : openBoxes())
        box->close();
    QTRY_VERIFY(openBoxes().isEmpty());
}

// A window like the program's main one: a tool window that stays on top of the others.
std::unique_ptr<QWidget> mainLike(QPoint at)
{
    auto w = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    w->setFixedSize(278, 467);
    w->move(at);
    w->show();
    return w;
}

}  // namespace

class TestErrorReport : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row. A report that no capture took and the test
    // did not fetch itself makes it fail here.
    void cleanup() { QVERIFY(takeUnexpectedReportsForTesting().isEmpty()); }

    void fullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Cannot open file"
                               << "Cannot open file.";
        QTest::newRow("has stop") << "Bağlantı kəsildi."
                                  << "Bağlantı kəsildi.";
        QTest::newRow("exclamation") << "Xəta!"
                                     << "Xəta!.";
        QTest::newRow("question") << "Why?"
                                  << "Why?.";
        QTest::newRow("trailing newline") << "Bad reply.\r\n"
                                          << "Bad reply.";
        QTest::newRow("trailing blank") << "Bad reply "
                                        << "Bad reply.";
        QTest::newRow("ellipsis") << "Waiting..."
                                  << "Waiting...";
        QTest::newRow("azerbaijani") << "Şifrə səhvdir"
                                     << "Şifrə səhvdir.";
    }
    void fullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withFullStop(text), shown);
        ErrorCapture capture;
        reportError(text);
        QCOMPARE(capture.reports(), QStringList{shown});
    }

    // The program's own words from the mail layer reach the box in the user's language; the
    // design's own and a server's stay as they are.
    void ownTextsInTheUsersLanguage()
    {
        ErrorCapture capture;
        reportError(QStringLiteral("Connection closed."));
        reportError(QStringLiteral("Error saving attachment."));
        reportError(QStringLiteral("-ERR mailbox locked"));
        QCOMPARE(capture.reports(), (QStringList{"Serverlə əlaqə kəsildi.", "Error saving attachment.", "-ERR mailbox locked."}));
    }

    void captureTakesAndNests()
    {
        ErrorCapture outer;
        reportError("one");
        {
            // The innermost capture alone receives reports. When it goes out of scope the outer
            // one takes over again, so "two." must be missing from the outer list below.
            ErrorCapture inner;
            reportError("two");
            QCOMPARE(inner.takeAll(), QStringList{"two."});
            QVERIFY(inner.reports().isEmpty());
        }
        reportError("three");
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        QCOMPARE(outer.takeAll(), (QStringList{"one.", "three."}));
        QVERIFY(outer.reports().isEmpty());
    }

    void uncapturedReportNeverShowsABoxOffscreen()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        // With no capture alive and boxes off, the text goes to the unexpected list. It has to be
        // taken here, or cleanup() would fail this test.
        reportError("Nobody expected this");
        // We got here, so no modal box waited for a click.
        QCOMPARE(takeUnexpectedReportsForTesting(), QStringList{"Nobody expected this."});
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
    }

    // The box belongs to a window of the program, stays above the always-on-top main window,
    // opens centred over its window and lies wholly on the screen.
    void boxStaysWithItsWindow_data()
    {
        QTest::addColumn<QPoint>("mainAt");
        QTest::addColumn<bool>("mainShown");
        QTest::addColumn<bool>("ownWindow");  // the report names a window of its own
        QTest::newRow("main window, mid screen") << QPoint(200, 60) << true << false;
        QTest::newRow("main window at the right edge") << QPoint(700, 100) << true << false;
        QTest::newRow("main window at the bottom left") << QPoint(-40, 500) << true << false;
        QTest::newRow("the window named") << QPoint(200, 60) << true << true;
        QTest::newRow("main window in the tray") << QPoint(200, 60) << false << false;
    }
    void boxStaysWithItsWindow()
    {
        QFETCH(QPoint, mainAt);
        QFETCH(bool, mainShown);
        QFETCH(bool, ownWindow);
        setShowBoxesForTesting(true);
        // A failed QCOMPARE returns from the function at once, so the process-wide settings are
        // put back by a guard and not by lines at the end.
        auto restore = qScopeGuard([] {
            closeAll();
            setShowBoxesForTesting(false);
            setMainWindow(nullptr);
        });
        const auto main = mainLike(mainAt);
        setMainWindow(main.get());
        if (!mainShown)
            main->hide();
        QWidget other;
        other.resize(500, 300);
        other.move(50, 50);
        if (ownWindow)
            other.show();

        reportError("Connection refused", ownWindow ? &other : nullptr);
        // Returned at once: no loop of its own waits for the click.
        const QList<QMessageBox*> boxes = openBoxes();
        QCOMPARE(boxes.size(), 1);
        QMessageBox* box = boxes.first();
        QCOMPARE(box->text(), QStringLiteral("Connection refused."));
        QCOMPARE(box->windowTitle(), QStringLiteral("ZARVO! Live"));
        // Modal for input, though shown without a nested loop: the other windows are blocked while
        // the code that reported goes on.
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);

        // The owner is the named window first, then the main window if it is visible, else none. A
        // hidden main window must not own the box.
        QWidget* owner = ownWindow ? &other : mainShown ? main.get() : nullptr;
        QCOMPARE(box->parentWidget(), owner);
        // An ordinary box would open beneath a main window that stays on top. With a named window
        // of its own the flag is not demanded.
        if (owner == main.get() || !owner)
            QVERIFY(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QTRY_VERIFY(box->isVisible());
        QTest::qWait(20);  // placed again once shown
        const QRect area = box->screen()->availableGeometry();
        const QRect frame = box->frameGeometry();
        QVERIFY2(area.contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        const QRect over = owner ? owner->frameGeometry() : area;
        // Centred, unless that would leave the screen.
        const QRect centred(over.center() - QPoint(frame.width() / 2, frame.height() / 2), frame.size());
        if (area.contains(centred))
            QVERIFY((frame.center() - over.center()).manhattanLength() <= 2);
        else
            QVERIFY(frame.intersects(over));
    }

    // Desktop themes that put pictures on dialog buttons (IceWM's generic one does) must not
    // put one on the box's "OK": it overran the skin's button frame.
    void okButtonHasNoPicture()
    {
        struct ButtonPictures : QProxyStyle {
            int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* data) const override
            {
                if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
                    return 1;
                return QProxyStyle::styleHint(hint, option, widget, data);
            }
        };
        // The style is remembered by name because setStyle deletes the application's previous
        // style object and takes over the new one.
        const QString styleBefore = QApplication::style()->name();
        QApplication::setStyle(new ButtonPictures);
        setShowBoxesForTesting(true);
        // The boxes are closed before the style changes back, and this also happens when a check
        // fails.
        auto restore = qScopeGuard([&] {
            closeAll();
            setShowBoxesForTesting(false);
            QApplication::setStyle(styleBefore);
        });
        // The style does give the button a picture when nobody takes it away.
        QMessageBox plain(QMessageBox::Critical, QStringLiteral("x"), QStringLiteral("x"), QMessageBox::Ok);
        // Without this control the check on the reported box could pass merely because the style
        // had no effect.
        QVERIFY(!plain.button(QMessageBox::Ok)->icon().isNull());

        reportError("Connection refused");
        const QList<QMessageBox*> boxes = openBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes.first()->button(QMessageBox::Ok)->icon().isNull());
        QCOMPARE(boxes.first()->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    }

    // A server's words go into boxes as they came: markup in them is shown, never rendered (a
    // link, a picture, a hidden line).
    void serverWordsShowAsText()
    {
        setShowBoxesForTesting(true);
        auto restore = qScopeGuard([] {
            closeAll();
            setShowBoxesForTesting(false);
        });
        const QString words = QStringLiteral("Serverin cavabı: <a href=\"file:///etc\">bura</a> <img src=\"x.png\">.");
        QVERIFY(Qt::mightBeRichText(words));
        reportError(words);
        const QList<QMessageBox*> boxes = openBoxes();
        QCOMPARE(boxes.size(), 1);
        auto* label = boxes.first()->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), words);
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A source that repeats by itself opens one box at a time; after the user closed it, the
    // next report opens a new one. Other reports are not held back by it.
    void singleReportOpensOneBox()
    {
        setShowBoxesForTesting(true);
        auto restore = qScopeGuard([] {
            closeAll();
            setShowBoxesForTesting(false);
            setMainWindow(nullptr);
        });
        const auto main = mainLike(QPoint(200, 60));
        setMainWindow(main.get());
        SingleReport watch;
        // Five reports in a row leave one box, since the watch drops reports while its own box is
        // open.
        for (int i = 0; i < 5; ++i)
            watch.report(QStringLiteral("Connection refused"), main.get());
        QCOMPARE(openBoxes().size(), 1);
        QVERIFY(watch.isShowing());
        reportError("Another failure");
        QCOMPARE(openBoxes().size(), 2);

        QMessageBox* first = nullptr;
        // The boxes are told apart by text, because the order of the top-level widgets is not
        // defined.
        for (QMessageBox* box : openBoxes())
            if (box->text() == QStringLiteral("Connection refused."))
                first = box;
        QVERIFY(first);
        // A click on the button closes the box the way a user would; the watch must notice this by
        // itself before it lets a new report through.
        QTest::mouseClick(first->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(!watch.isShowing());
        QCOMPARE(openBoxes().size(), 1);
        watch.report(QStringLiteral("Connection refused"), main.get());
        QCOMPARE(openBoxes().size(), 2);
        QVERIFY(watch.isShowing());
    }

    void singleReportIsCapturedEveryTime()
    {
        ErrorCapture capture;
        SingleReport watch;
        // A captured report opens no box, so the watch has nothing to wait for and the following
        // ones are not held back.
        watch.report(QStringLiteral("one"));
        watch.report(QStringLiteral("two"));
        try {
            throw std::runtime_error("three");
        } catch (...) {
            watch.reportCurrentException();
        }
        QCOMPARE(capture.takeAll(), (QStringList{"one.", "two.", "three."}));
        QVERIFY(!watch.isShowing());
    }

    void exceptionsTakeWhatAsUtf8()
    {
        ErrorCapture capture;
        reportException(std::runtime_error(QStringLiteral("Fayl açılmadı").toStdString()));
        try {
            throw std::logic_error("Broken");
        } catch (...) {
            reportCurrentException();
        }
        try {
            throw 42;
        } catch (...) {
            reportCurrentException();
        }
        reportCurrentException();  // outside a catch: no crash
        // What is not a std::exception is the program's own "Unknown error", told in Azerbaijani.
        QCOMPARE(capture.takeAll(), (QStringList{"Fayl açılmadı.", "Broken.", "Naməlum xəta.", "Naməlum xəta."}));
    }

    void guardedRoutesExceptions()
    {
        ErrorCapture capture;
        // No event loop is needed: the task has failed by the time runGuarded gets it, and the
        // report is there on return.
        runGuarded(throwAtOnce());
        QCOMPARE(capture.reports(), QStringList{"Connection refused."});

        runGuarded(throwAfterWait());
        QCOMPARE(capture.reports().size(), 1);  // still waiting
        QTRY_COMPARE(capture.reports().size(), 2);
        QCOMPARE(capture.reports().last(), QStringLiteral("Server stopped answering."));

        bool done = false;
        runGuarded(finishQuietly(done));
        QTRY_VERIFY(done);
        // A task that ends normally adds no report, so the count stays at 2.
        QCOMPARE(capture.reports().size(), 2);
    }

    void guardedCallableKeepsCapturesAlive()
    {
        ErrorCapture capture;
        auto text = std::make_shared<QString>(QStringLiteral("captured text"));
        std::weak_ptr<QString> watch = text;
        QString seen;
        // A lambda's captures live in the lambda object, not in the coroutine frame. This one is a
        // temporary, so runGuarded has to keep it until the coroutine ends, or reading the text
        // after the wait would touch freed memory. The move leaves the lambda as the string's only
        // owner, which lets the weak pointer show how long it lives.
        runGuarded([text = std::move(text), &seen]() -> QCoro::Task<> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(10);
            co_await timer;
            seen = *text;
            throw std::runtime_error("after the wait");
        });
        QVERIFY(!watch.expired());  // the lambda lives while its coroutine waits
        QTRY_COMPARE(capture.reports(), QStringList{"after the wait."});
        QCOMPARE(seen, QStringLiteral("captured text"));
        QTRY_VERIFY(watch.expired());  // and is let go once it ends
    }
};

QTEST_MAIN(TestErrorReport)
#include "tst_ErrorReport.moc"
