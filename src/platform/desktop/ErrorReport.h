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

// Tests capture reports instead of showing a box.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    QStringList takeAll();
    const QStringList& reports() const { return reports_; }

private:
    QStringList reports_;
};

}  // namespace zarvo::desktop
