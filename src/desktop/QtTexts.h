#pragma once

namespace zarvo::desktop {

// Qt ships no Azerbaijani translation: the texts Qt's own widgets show (the file dialogs'
// labels, buttons, columns and file types, the edit fields' context menu) come from a table
// of ours. Installing twice changes nothing.
void installAzerbaijaniQtTexts();

}  // namespace zarvo::desktop
