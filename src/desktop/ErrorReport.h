#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>

class QWidget;

namespace zarvo::desktop {

// The application-wide error report: a modal error box titled "ZARVO! Live" with the text,
// a full stop added when it does not end in one. The program carries on.
//
// The box belongs to the window given (or the active window of the program, else the main
// window of Placement.h): it stays above it, transient for it, and opens centred over it, wholly on screen.
// It is modal for the whole program but runs no event loop of its own, so reports that come
// while one is open never nest.
void reportError(const QString& text, QWidget* owner = nullptr);
void reportException(const std::exception& e);  // what() taken as UTF-8
void reportCurrentException();                  // call inside catch (...)

// The program is ending: a box would go with it unread, so reports go to stderr only.
void setReportsSilenced(bool silenced);

// The text as the report shows it: trailing white space dropped, "." added unless it ends in one.
QString withFullStop(const QString& text);

// Reports of one source that repeats by itself (the mail watch): while the box of its last
// report is open, further reports through it are dropped; once the user closed it, the next
// one opens a new box. Captured reports are all taken.
class SingleReport {
public:
    void report(const QString& text, QWidget* owner = nullptr);
    void reportCurrentException(QWidget* owner = nullptr);  // call inside catch (...)
    bool isShowing() const { return !box_.isNull(); }

private:
    QPointer<QWidget> box_;
};

// Tests capture reports instead of showing a box. Captures nest; the innermost one takes the
// report.
// The report itself: the box shown, or null when captured or not shown.
QWidget* showReport(const QString& text, QWidget* owner);

class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    QStringList takeAll();
    const QStringList& reports() const { return reports_; }

private:
    friend QWidget* showReport(const QString& text, QWidget* owner);
    QStringList reports_;
};

// On a platform without a screen (offscreen, minimal) a report that no ErrorCapture takes is
// never shown as a box (it would block the test for ever): it goes to stderr and into this
// list, which test code checks and clears so that an unexpected report fails the test.
QStringList takeUnexpectedReportsForTesting();
// Window tests that look at the box itself: uncaptured reports open real boxes on a platform
// without a screen too (they block nothing).
void setShowBoxesForTesting(bool show);

}  // namespace zarvo::desktop
