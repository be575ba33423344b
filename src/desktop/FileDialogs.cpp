#include "desktop/FileDialogs.h"

#include "desktop/Placement.h"
#include "desktop/QtTexts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QQueue>
#include <cstdio>

namespace zarvo::desktop {

namespace {

struct TestState {
    QQueue<std::optional<QString>> answers;
    QStringList asked;
    int unanswered = 0;
    bool runDialogs = false;
};

TestState& state()
{
    static TestState s;
    return s;
}

// The test build's probe answers every save of a long run: only the latest names are kept.
void noteAsked(const QString& proposedName)
{
    QStringList& asked = state().asked;
    if (asked.size() >= FileDialogs::MaxAskedForTesting)
        asked.removeFirst();
    asked.append(proposedName);
}

bool headless()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// A queued answer, or (headless, nothing queued) a cancel; nullopt when the real dialog runs.
std::optional<std::optional<QString>> testAnswer(const QString& proposedName)
{
    TestState& s = state();
    if (!s.answers.isEmpty()) {
        noteAsked(proposedName);
        return s.answers.dequeue();
    }
    if (headless() && !s.runDialogs) {
        noteAsked(proposedName);
        ++s.unanswered;
        std::fprintf(stderr, "ZARVO! Live: file dialog with no queued answer, taken as cancelled\n");
        return std::optional<QString>();
    }
    return std::nullopt;
}

// The window that opened a dialog, and the control in it that had the focus, taken back once
// the dialog has gone.
class FocusReturn {
public:
    explicit FocusReturn(QWidget* opener)
        : window_(opener ? opener->window() : QApplication::activeWindow())
        , focus_(window_ ? window_->focusWidget() : nullptr)
    {}
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;
    ~FocusReturn()
    {
        if (!window_ || !window_->isVisible())
            return;
        if (focus_ && focus_->isVisible() && window_->isAncestorOf(focus_))
            focus_->setFocus(Qt::ActiveWindowFocusReason);
        window_->raise();
        window_->activateWindow();
    }

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
};

std::optional<QString> run(QFileDialog& dialog)
{
    const FocusReturn back(dialog.parentWidget());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString name = dialog.selectedFiles().first();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

}  // namespace

std::optional<QString> FileDialogs::getOpenFileName(QWidget* parent, const QString& filter)
{
    if (auto answer = testAnswer(QString()))
        return *answer;
    const auto dialog = makeDialog(parent, QFileDialog::AcceptOpen, QString(), filter);
    return run(*dialog);
}

std::optional<QString> FileDialogs::getSaveFileName(QWidget* parent, const QString& proposedName, const QString& filter,
                                                    const QString& folder)
{
    if (auto answer = testAnswer(proposedName))
        return *answer;
    const QString start = folder.isEmpty() ? proposedName : QDir(folder).filePath(proposedName);
    const auto dialog = makeDialog(parent, QFileDialog::AcceptSave, start, filter);
    return run(*dialog);
}

std::unique_ptr<QFileDialog> FileDialogs::makeDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& start,
                                                     const QString& filter)
{
    // Before the dialog is built: its widgets take their texts as they are made.
    installAzerbaijaniQtTexts();
    const bool open = mode == QFileDialog::AcceptOpen;
    auto dialog = std::make_unique<QFileDialog>(parent, open ? QStringLiteral("Aç") : QStringLiteral("Saxla"));
    dialog->setObjectName(open ? QStringLiteral("openDialog") : QStringLiteral("saveDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!open)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (!filter.isEmpty())
        dialog->setNameFilters(filter.split(QStringLiteral(";;")));
    if (!start.isEmpty()) {
        const QFileInfo info(start);
        if (info.isDir()) {
            dialog->setDirectory(start);
        } else {
            dialog->setDirectory(info.absolutePath());
            dialog->selectFile(info.fileName());
        }
    }
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Qovluq:"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Faylın adı:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Faylın növü:"));
    dialog->setLabelText(QFileDialog::Accept, open ? QStringLiteral("Aç") : QStringLiteral("Saxla"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("İmtina"));
    // The main window stays on top of everything; a dialog from any window must lie above it,
    // or it would cover the dialog's buttons (a Wayland compositor keeps a dialog over its
    // parent by itself).
    if (const QWidget* main = mainWindow(); main && main->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Placed over the window that asked, wholly on screen, once its size is known.
    dialog->adjustSize();
    centreOver(dialog.get(), parent ? parent : mainWindow());
    return dialog;
}

void FileDialogs::queueAnswerForTesting(std::optional<QString> answer) { state().answers.enqueue(std::move(answer)); }

QStringList FileDialogs::askedForTesting() { return state().asked; }

int FileDialogs::unansweredForTesting() { return state().unanswered; }

void FileDialogs::resetForTesting() { state() = TestState{}; }

void FileDialogs::runDialogsForTesting(bool run) { state().runDialogs = run; }

}  // namespace zarvo::desktop
