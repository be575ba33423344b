// zarvo-reader-bench: the mail reader window's own listing time, from the key that opens it
// (F2 on the main window) to its last row, against a real server. Run it on a real display
// (Xvfb) to see what a user would.
//
//   zarvo-reader-bench --app-dir D --host H --port P --user U --pass W [--repeat N]
//
// D is a program folder with the assets (a build's app/ folder). Prints one line of key=value
// pairs: rows, "first_row_seconds" and "seconds" (key press to the first and the last row),
// "vmhwm_kib" (peak resident memory of the whole process). With --repeat N the reader lists N
// times, as F2 again and again does (the later ones from the listing cache): "listingI_seconds"
// for each, "seconds" of the first.

#include "Report.h"
#include "app/CreateForms.h"
#include "desktop/AppPaths.h"
#include "mail/Pop3Client.h"
#include "session/MailSession.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"
#include "windows/ReaderWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include <cstdio>

using namespace zarvo;

namespace {

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr,
                 "zarvo-reader-bench: %s\n"
                 "usage: zarvo-reader-bench --app-dir D --host H --port P --user U --pass W [--repeat N]\n",
                 why);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString appDir, host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    int repeat = 1;
    QByteArray user, pass;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& a = args.at(i);
        const QString& v = args.at(i + 1);
        if (a == QLatin1String("--app-dir"))
            appDir = v;
        else if (a == QLatin1String("--host"))
            host = v;
        else if (a == QLatin1String("--port"))
            port = quint16(v.toUInt());
        else if (a == QLatin1String("--user"))
            user = v.toUtf8();
        else if (a == QLatin1String("--pass"))
            pass = v.toUtf8();
        else if (a == QLatin1String("--repeat"))
            repeat = std::max(1, v.toInt());
        else
            usage("unknown option");
    }
    if (appDir.isEmpty() || port == 0)
        usage("--app-dir and --port are needed");
    desktop::setExeDirForTesting(appDir);

    windows::Forms* forms = app::createForms();
    windows::MainWindow* main = forms->main;
    windows::ReaderWindow* reader = forms->reader;
    mail::Pop3Client* pop = &forms->session->client();
    pop->setHost(host);
    pop->setPort(port);
    pop->setUsername(user);
    pop->setPassword(pass);
    // What a sign-in does for the reader.
    main->findChild<QAction*>(QStringLiteral("Getmail"))->setEnabled(true);
    main->show();
    if (!QTest::qWaitForWindowExposed(main))
        usage("the main window did not show");
    main->activateWindow();
    const bool active = QTest::qWaitForWindowActive(main);
    if (!active)
        std::fprintf(stderr, "zarvo-reader-bench: the main window is not active; its F2 action is triggered instead\n");

    auto* box = reader->findChild<QAbstractItemView*>(QStringLiteral("mesajbox"));
    QElapsedTimer clock;
    qint64 firstRow = -1, lastRow = -1;
    QObject::connect(box->model(), &QAbstractItemModel::rowsInserted, box, [&] {
        lastRow = clock.nsecsElapsed();
        if (firstRow < 0)
            firstRow = lastRow;
    });
    QString figures;
    double firstFirstRow = 0, firstSeconds = 0;
    int rows = 0;
    for (int i = 1; i <= repeat; ++i) {
        firstRow = lastRow = -1;
        clock.start();
        if (i == 1 && active)
            QTest::keyClick(main, Qt::Key_F2);
        else
            main->findChild<QAction*>(QStringLiteral("Getmail"))->trigger();  // F2 again, wherever the focus is
        if (!reader->busy())
            usage("F2 did not open the reader");
        // An event loop of its own, not QTest::qWaitFor, which sleeps between its rounds and would
        // hold every reply back by up to its nap.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!reader->busy())
                loop.quit();
        });
        check.start(1);
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        if (reader->busy())
            usage("the reader did not finish listing");
        rows = box->model()->rowCount();
        const double seconds = double(lastRow) / 1e9;
        if (i == 1) {
            firstFirstRow = double(firstRow) / 1e9;
            firstSeconds = seconds;
        }
        if (repeat > 1)
            figures += QStringLiteral(" listing%1_seconds=%2").arg(i).arg(seconds, 0, 'f', 3);
    }
    printReport(QStringLiteral("command=reader rows=%1 first_row_seconds=%2 seconds=%3%4 vmhwm_kib=%5")
                    .arg(rows)
                    .arg(firstFirstRow, 0, 'f', 3)
                    .arg(firstSeconds, 0, 'f', 3)
                    .arg(figures)
                    .arg(peakRssKib()));
    app::destroyForms(forms);
    return rows > 0 ? 0 : 1;
}
