/*
 * An event filter sees the memo's key presses before the memo does, acts on two key combinations
 * and lets every other event through.
 */
#include "windows/MemoKeys.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace zarvo::windows {

namespace {

class CtrlHomeEnd : public QObject {
public:
    // The memo is both parent and watched object, so the filter lives as long as the memo and
    // needs no other owner.
    explicit CtrlHomeEnd(QPlainTextEdit* memo) : QObject(memo), memo_(memo) { memo->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The match is exact: Ctrl+Shift+End still reaches the memo.
        if (key->modifiers() != Qt::ControlModifier || (key->key() != Qt::Key_Home && key->key() != Qt::Key_End))
            return false;
        const bool home = key->key() == Qt::Key_Home;
        // The text cursor goes too, so that a screen reader and a following Shift+click start there.
        memo_->moveCursor(home ? QTextCursor::Start : QTextCursor::End);
        memo_->verticalScrollBar()->triggerAction(home ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderToMaximum);
        // Both keys end at the left edge, even when the last line is long.
        memo_->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        return true;
    }

private:
    QPlainTextEdit* memo_;
};

}  // namespace

void answerCtrlHomeEnd(QPlainTextEdit* memo) { new CtrlHomeEnd(memo); }

}  // namespace zarvo::windows
