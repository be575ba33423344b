#pragma once

#include <QString>

namespace zarvo::desktop {

// The executable's directory with a trailing "/". Tests point it at a temporary folder.
QString exeDir();
void setExeDirForTesting(const QString& dir);

// exeDir() + relative, with "\" in the relative name mapped to "/".
QString exePath(const QString& relative);

}  // namespace zarvo::desktop
