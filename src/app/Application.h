#pragma once

namespace zarvo::windows {

// The program entry: title "ZARVO! Live", single instance, the eight windows, the event loop.
int runApplication(int argc, char** argv);

}  // namespace zarvo::windows
