#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace zarvo::desktop {

// Hands a web address to the user's default handler (never through a shell). An address
// without a scheme gets "http://". Failures go unreported.
void OpenWithShell(const QString& target);

// The address OpenWithShell hands on: the whole text read as one URL (blanks, "&" and the like
// stay inside it), "http://" put in front when it names no scheme ("host:port" is no scheme).
QUrl shellUrl(const QString& target);

// Tests replace the opener and see what it received: the address, encoded as the browser
// gets it. An empty function puts the desktop's opener back.
void setShellOpenerForTesting(std::function<void(const QString&)> opener);

}  // namespace zarvo::desktop
