#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace zarvo::desktop {

// Open and save dialogs behind one seam; tests queue the answers (nullopt = cancel).
// The save dialog never asks about overwriting: the caller refuses existing files.
// On a platform without a screen a dialog with no queued answer is not opened (it would wait
// for ever): it counts as cancelled and is noted in unansweredForTesting().
// Once the dialog has gone, the window that opened it is activated again with the focus where it
// was: window managers leave the program without an active window, or activate another one.
class FileDialogs {
public:
    static std::optional<QString> getOpenFileName(QWidget* parent, const QString& filter = {});
    static std::optional<QString> getSaveFileName(QWidget* parent, const QString& proposedName, const QString& filter,
                                                  const QString& folder);

    // The dialog those two run, in Azerbaijani: Qt's own dialog on every desktop, since a
    // desktop's native one would speak the desktop's language.
    static std::unique_ptr<QFileDialog> makeDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& start,
                                                   const QString& filter);

    static void queueAnswerForTesting(std::optional<QString> answer);
    static constexpr int MaxAskedForTesting = 100;
    static QStringList askedForTesting();  // the latest proposed names, in order ("" for an open dialog)
    static int unansweredForTesting();     // dialogs asked with no answer queued
    static void resetForTesting();
    // Window tests that drive the dialog itself: with no answer queued the real dialog runs on
    // a platform without a screen too.
    static void runDialogsForTesting(bool run);
};

}  // namespace zarvo::desktop
