#include "desktop/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QQueue>
#include <cstdio>

namespace zarvo::desktop {

namespace {

struct TestState {
    QQueue<std::optional<QString>> answers;
    QStringList asked;
    int unanswered = 0;
};

TestState& state()
{
    static TestState s;
    return s;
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
        s.asked.append(proposedName);
        return s.answers.dequeue();
    }
    if (headless()) {
        s.asked.append(proposedName);
        ++s.unanswered;
        std::fprintf(stderr, "ZARVO! Live: file dialog with no queued answer, taken as cancelled\n");
        return std::optional<QString>();
    }
    return std::nullopt;
}

std::optional<QString> nonEmpty(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

}  // namespace

std::optional<QString> FileDialogs::getOpenFileName(QWidget* parent, const QString& filter)
{
    if (auto answer = testAnswer(QString()))
        return *answer;
    return nonEmpty(QFileDialog::getOpenFileName(parent, QString(), QString(), filter));
}

std::optional<QString> FileDialogs::getSaveFileName(QWidget* parent, const QString& proposedName,
                                                    const QString& filter, const QString& folder)
{
    if (auto answer = testAnswer(proposedName))
        return *answer;
    const QString start = folder.isEmpty() ? proposedName : QDir(folder).filePath(proposedName);
    return nonEmpty(QFileDialog::getSaveFileName(parent, QString(), start, filter, nullptr,
                                                 QFileDialog::DontConfirmOverwrite));
}

void FileDialogs::queueAnswerForTesting(std::optional<QString> answer) { state().answers.enqueue(std::move(answer)); }

QStringList FileDialogs::askedForTesting() { return state().asked; }

int FileDialogs::unansweredForTesting() { return state().unanswered; }

void FileDialogs::resetForTesting() { state() = TestState{}; }

}  // namespace zarvo::desktop
