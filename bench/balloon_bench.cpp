// zarvo-balloon-bench: what a tray balloon leaves behind in resident memory, ours against Qt's
// own (QSystemTrayIcon::showMessage). Run it on a real display with an XEmbed tray and no
// notification service, e.g. Xvfb with IceWM:
//
//   zarvo-balloon-bench [--qt] [--count N]
//
// Shows N balloons (default 1500), letting the event loop run after each, and prints one line
// of key=value pairs: "kib_per_balloon", the growth of the resident set over the last four
// fifths of the balloons (the first fifth warms the caches), and "vmhwm_kib".

#include "Report.h"
#include "desktop/TrayIcon.h"

#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QThread>

#include <cstdio>

namespace {

long rssKib() { return procStatusKib("VmRSS"); }

// As a running program would: the balloon is mapped, painted and its events handled.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool qt = args.contains(QStringLiteral("--qt"));
    const int at = args.indexOf(QStringLiteral("--count"));
    const int count = at > 0 ? args.value(at + 1).toInt() : 1500;
    if (count < 5) {
        std::fprintf(stderr, "usage: zarvo-balloon-bench [--qt] [--count N], N at least 5\n");
        return 2;
    }

    zarvo::desktop::TrayIcon tray(nullptr);
    tray.setStatusNotifierForTesting(false);
    QPixmap image(16, 16);
    image.fill(Qt::darkBlue);
    tray.setIcon(QIcon(image));
    auto* sys = tray.findChild<QSystemTrayIcon*>(QStringLiteral("tray"));
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        std::fprintf(stderr, "zarvo-balloon-bench: no tray on this display; Qt's balloons would not show\n");
    for (int i = 0; i < 100; ++i)
        settle();

    long start = 0;
    for (int i = 0; i < count; ++i) {
        if (i == count / 5)
            start = rssKib();
        const QString text = QStringLiteral("Sizin %1 yeni mailiniz var!").arg(i);
        if (qt)
            sys->showMessage(QStringLiteral("Yeni Mail"), text, QSystemTrayIcon::Information, 60000);
        else
            tray.ShowBalloon(QStringLiteral("Yeni Mail"), text, 60, zarvo::desktop::TrayIcon::BalloonIcon::Information);
        settle();
    }
    const long end = rssKib();
    const int measured = count - count / 5;
    printReport(QStringLiteral("balloon=%1 balloons=%2 rss_start_kib=%3 rss_end_kib=%4 kib_per_balloon=%5 vmhwm_kib=%6")
                    .arg(qt ? QStringLiteral("qt") : QStringLiteral("ours"))
                    .arg(count)
                    .arg(start)
                    .arg(end)
                    .arg(double(end - start) / measured, 0, 'f', 3)
                    .arg(peakRssKib()));
    return 0;
}
