#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QWidget;

namespace zarvo::desktop {

// The time of the user's action in an X11 startup id ("<anything>_TIME<milliseconds>", as
// launchers make it); nullopt when the id carries none.
std::optional<quint32> startupIdTime(const QString& startupId);

// Asks the X11 window manager to activate the window as of the time of the user's action that
// started a second instance (its startup id): a window manager that prevents focus stealing
// weighs that time, not the time of this program's last own event, which is older. False where
// this is not X11 or the id carries no time; then nothing is sent.
bool activateWithStartupId(QWidget* window, const QString& startupId);

// Ends the launcher's startup notification (its busy cursor) for a startup id that a second
// start brought: that start ends without a window of its own, so Qt never does it. False where
// this is not X11 or there is no id.
bool endLaunch(QWidget* window, const QString& startupId);
// The startup notification's remove message for an id, with its closing NUL.
QByteArray startupRemoveMessage(const QString& startupId);

}  // namespace zarvo::desktop
