// No X11 on Windows: the second start lets the first take the foreground instead
// (AllowSetForegroundWindow), and there is no launcher's startup notification to end.

#include "desktop/X11Activation.h"

namespace zarvo::desktop {

bool endLaunch(QWidget*, const QString&) { return false; }

bool activateWithStartupId(QWidget*, const QString&) { return false; }

}  // namespace zarvo::desktop
