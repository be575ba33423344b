#include "desktop/ErrorReport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <utility>
#include <vector>

namespace zarvo::desktop {

namespace {

std::vector<ErrorCapture*>& captures()
{
    static std::vector<ErrorCapture*> stack;
    return stack;
}

QStringList& unexpectedReports()
{
    static QStringList list;
    return list;
}

// A modal box on these platforms would wait for a click that never comes.
bool canShowBox()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

QString withFullStop(const QString& text)
{
    QString out = text;
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    if (!out.endsWith(QLatin1Char('.')))
        out += QLatin1Char('.');
    return out;
}

void reportError(const QString& text)
{
    const QString shown = withFullStop(text);
    if (!captures().empty()) {
        captures().back()->reports_.append(shown);
        return;
    }
    if (!canShowBox()) {
        std::fprintf(stderr, "ZARVO! Live error report: %s\n", shown.toUtf8().constData());
        unexpectedReports().append(shown);
        return;
    }
    QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("ZARVO! Live"), shown);
}

void reportException(const std::exception& e) { reportError(QString::fromUtf8(e.what())); }

void reportCurrentException()
{
    if (!std::current_exception()) {
        reportError(QStringLiteral("Unknown error"));
        return;
    }
    try {
        throw;
    } catch (const std::exception& e) {
        reportException(e);
    } catch (...) {
        reportError(QStringLiteral("Unknown error"));
    }
}

ErrorCapture::ErrorCapture() { captures().push_back(this); }

ErrorCapture::~ErrorCapture() { std::erase(captures(), this); }

QStringList ErrorCapture::takeAll() { return std::exchange(reports_, {}); }

QStringList takeUnexpectedReportsForTesting() { return std::exchange(unexpectedReports(), {}); }

}  // namespace zarvo::desktop
