// Linked only into zarvo_signal_program, the program as built (ZARVO.cpp and the libraries)
// for tst_EndSignals. It runs the program from the folder the test names, puts the test's
// contacts into the main window's list the way a load does, and says "ready" on stdout once
// the program waits for events.
#include "desktop/AppPaths.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void setUp()
{
    zarvo::desktop::setExeDirForTesting(qEnvironmentVariable("ZARVO_TEST_PROGRAM_DIR"));
    QTimer::singleShot(0, qApp, [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() != QLatin1String("Form1"))
                continue;
            if (auto* list = top->findChild<QListWidget*>(QStringLiteral("userlist"))) {
                const QString contacts = qEnvironmentVariable("ZARVO_TEST_CONTACTS");
                list->addItems(contacts.split(QLatin1Char('|'), Qt::SkipEmptyParts));
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
            }
        }
    });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(setUp)
