#pragma once

namespace zarvo::app {

// The running program holds the password: no core file is written of it, and other processes of
// the same user may not attach to it or read its memory (Linux: not dumpable, core size 0).
// Nothing where the platform has no such setting. True when both took effect.
bool keepMemoryPrivate();

}  // namespace zarvo::app
