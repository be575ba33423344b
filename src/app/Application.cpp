#include "app/Application.h"

#include "app/CreateForms.h"
#include "app/PrivateMemory.h"
#include "app/SingleInstance.h"
#include "app/StartCleanup.h"
#include "desktop/AppPaths.h"
#include "desktop/Guarded.h"
#include "desktop/StorePaths.h"
#include "desktop/TrayIcon.h"
#include "mail/TempFiles.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QSessionManager>
#include <QSocketNotifier>

#include "platform/ThreadExitOrder.h"

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#endif

namespace zarvo::app {

namespace {

#ifdef Q_OS_WIN
// Windows sends no SIGTERM at log-off: the session's end reaches Qt as WM_ENDSESSION, which
// ends the program through the session manager like a desktop's end of session.
void watchTerminateSignals(QObject*, std::function<void()>) {}
#else
int signalPipe[2] = {-1, -1};

void onTerminateSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[0], &byte, 1);
}

// A desktop that shuts down without a session manager sends SIGTERM: end as at log-off.
void watchTerminateSignals(QObject* parent, std::function<void()> onSignal)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [onSignal = std::move(onSignal)] {
        char byte;
        [[maybe_unused]] const auto n = ::read(signalPipe[1], &byte, 1);
        onSignal();
    });
    struct sigaction sa = {};
    sa.sa_handler = onTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
#endif

// A quit request from outside (the session manager's end of session) is let through: the
// main window, which refuses every other close request, lets itself be closed then.
class QuitFilter : public QObject {
public:
    QuitFilter(windows::MainWindow* main, QObject* parent) : QObject(parent), main_(main) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            main_->commitSession();
        return false;
    }

private:
    windows::MainWindow* main_;
};

}  // namespace

void setDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(QStringLiteral("zarvo-live"));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/app-icon/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

int runApplication(int argc, char** argv)
{
    // Before any QObject: a worker thread's end then neither reads freed memory nor stalls the exit.
    platform::orderThreadExitCleanups();
#ifdef ZARVO_PRIVATE_MEMORY
    // Before anything reads the password; a debug build stays open to a debugger and its cores.
    keepMemoryPrivate();
#endif
    const QDateTime started = QDateTime::currentDateTime();
    // Read before Qt's start takes the launcher's startup id for itself.
    const SingleInstance::LauncherTokens launcherTokens = SingleInstance::launcherTokens();
    QApplication app(argc, argv);
    // Only the name: an explicit display name would be appended to every window's caption.
    QCoreApplication::setApplicationName(QStringLiteral("ZARVO! Live"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    setDesktopIdentity();

    SingleInstance instance(SingleInstance::serverNameFor(desktop::exeDir()));
    if (instance.signalRunning(launcherTokens.forPlatform(QGuiApplication::platformName())))
        return 0;
    desktop::prepareStoreDir();
    // Without the socket the program still runs, only without the single-instance guard; and
    // then it cannot know that no other run of its folder uses what an earlier run left.
    const QString tempFolder = privateTempFolder();
    if (!tempFolder.isEmpty())
        mail::setTempFolder(tempFolder);
    if (instance.listen())
        removeLeftoversOfEarlierRun(started, tempFolder);

    windows::Forms* forms = createForms();
    windows::MainWindow* main = forms->main;
    QObject::connect(&instance, &SingleInstance::showRequested, main->tray(), &desktop::TrayIcon::showMainWindowFor);

    bool ended = false;
    const auto endSession = [main, &ended] {
        if (!ended)
            main->commitSession();
        ended = true;
    };
    QObject::connect(main, &windows::MainWindow::applicationEndRequested, &app, [&ended, forms] {
        ended = true;
        desktop::runGuarded([forms]() -> QCoro::Task<> {
            co_await sayGoodbyeToSmtpServers(forms);
            QCoreApplication::exit(0);
        });
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, main, [main](QSessionManager&) { main->commitSession(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, main, endSession);
    app.installEventFilter(new QuitFilter(main, &app));
    watchTerminateSignals(&app, [endSession] {
        endSession();
        QCoreApplication::exit(0);
    });

    main->show();
    const int result = app.exec();
    destroyForms(forms);
    return result;
}

}  // namespace zarvo::app
