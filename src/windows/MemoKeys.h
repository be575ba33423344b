#pragma once

class QPlainTextEdit;

namespace zarvo::windows {

// Ctrl+Home and Ctrl+End in a read-only memo: Qt answers Home and End there (scrolling to the
// top and the bottom) but not these, which every text viewer takes to the start and the end.
void answerCtrlHomeEnd(QPlainTextEdit* memo);

}  // namespace zarvo::windows
