/*
 * Turns a piece of text into one URL and passes it to the desktop's URL handler, or to a
 * replacement function while one is set.
 */
#include "desktop/Shell.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace zarvo::desktop {

namespace {

std::function<void(const QString&)>& testOpener()
{
    static std::function<void(const QString&)> opener;
    return opener;
}

bool hasScheme(const QString& text)
{
    // "name:" followed by anything but a digit; "localhost:8080/x" is a host and port.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9])"));
    return scheme.match(text).hasMatch();
}

}  // namespace

QUrl shellUrl(const QString& target)
{
    const QString text = target.trimmed();
    if (text.isEmpty())
        return {};
    return QUrl(hasScheme(text) ? text : QStringLiteral("http://") + text, QUrl::TolerantMode);
}

void OpenWithShell(const QString& target)
{
    const QUrl url = shellUrl(target);
    if (!url.isValid())
        return;
    if (testOpener()) {
        testOpener()(QString::fromUtf8(url.toEncoded()));
        return;
    }
    QDesktopServices::openUrl(url);
}

void setShellOpenerForTesting(std::function<void(const QString&)> opener) { testOpener() = std::move(opener); }

}  // namespace zarvo::desktop
