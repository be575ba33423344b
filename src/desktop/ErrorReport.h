#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

namespace zarvo::desktop {

// The application-wide error report: a modal error box titled "ZARVO! Live" with the text,
// a full stop added when it does not end in one. The program carries on.
void reportError(const QString& text);
void reportException(const std::exception& e);  // what() taken as UTF-8
void reportCurrentException();                  // call inside catch (...)

// The text as the report shows it: trailing white space dropped, "." added unless it ends in one.
QString withFullStop(const QString& text);

// Tests capture reports instead of showing a box. Captures nest; the innermost one takes the
// report.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    QStringList takeAll();
    const QStringList& reports() const { return reports_; }

private:
    friend void reportError(const QString& text);
    QStringList reports_;
};

// On a platform without a screen (offscreen, minimal) a report that no ErrorCapture takes is
// never shown as a box (it would block the test for ever): it goes to stderr and into this
// list, which test code checks and clears so that an unexpected report fails the test.
QStringList takeUnexpectedReportsForTesting();

}  // namespace zarvo::desktop
