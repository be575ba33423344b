#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace zarvo::desktop {

// Hands a web address to the user's default handler (never through a shell). An address
// without a scheme gets "http://". Failures go unreported.
void OpenWithShell(const QString& target);

// Tests replace the opener and see what it received.
void setShellOpenerForTesting(std::function<void(const QString&)> opener);

}  // namespace zarvo::desktop
