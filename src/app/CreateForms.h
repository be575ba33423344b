#pragma once

#include "windows/Forms.h"

#include <QCoro/QCoroTask>

namespace zarvo::app {

// Creates the eight windows in order (each creation handler runs as it is created) and
// installs the application-wide shortcut routing. Ownership stays with the returned struct's
// caller through destroyForms.
windows::Forms* createForms();
void destroyForms(windows::Forms* forms);

// At the program's end: each sending window's SMTP session that a send left open says goodbye
// (QUIT, then the TLS close), all at once, none waiting longer than the goodbye bound.
QCoro::Task<> sayGoodbyeToSmtpServers(windows::Forms* forms);

}  // namespace zarvo::app
