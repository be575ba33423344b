#pragma once

#include "windows/Forms.h"

namespace zarvo::app {

// Creates the eight windows in order (each creation handler runs as it is created) and
// installs the application-wide shortcut routing. Ownership stays with the returned struct's
// caller through destroyForms.
windows::Forms* createForms();
void destroyForms(windows::Forms* forms);

}  // namespace zarvo::app
