#pragma once

#include <QString>

namespace zarvo::mail {

// Readable text from an HTML part, for the reader: paragraphs and line breaks kept, tags,
// comments, styles and scripts dropped, entities decoded, a link as its text followed by its
// address in brackets. Only the markup is read: nothing is fetched or run. One pass over the
// input, so its cost follows the part's size (text parts are bounded by MaxTextPartBytes).
QString htmlToText(const QString& html);

}  // namespace zarvo::mail
