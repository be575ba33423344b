#pragma once

namespace zarvo::app {

// The program entry: title "ZARVO! Live", single instance, the eight windows, the event loop.
int runApplication(int argc, char** argv);

// Names the desktop entry the program belongs to ("zarvo-live") and gives every window the
// program's icon, so that task bars group the windows with the menu entry and show its icon.
void setDesktopIdentity();

}  // namespace zarvo::app
