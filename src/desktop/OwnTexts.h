#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::desktop {

// The program's own words for what went wrong (time-outs, refusals, size limits, encryption),
// which the mail and store layers give in English, in the user's language (Azerbaijani) as a
// box shows them. What a server said stays as it said it; the design's own texts ("Error saving
// attachment.", "Unable to write to …", "Already connected.") stay exactly; a text this table
// does not know stays as it is.
QString inUsersLanguage(const QString& text);

// The design's texts that a box shows as they are.
const QStringList& designTexts();

}  // namespace zarvo::desktop
