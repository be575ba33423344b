#pragma once

#include <QString>

namespace zarvo::mail {

// What the HTML parser is handed at most. Its work grows with the length of the HTML times the
// depth of the elements open (each character checks them), and with the square of one tag's
// attributes (each new name is compared with those before it); a hostile part can open an
// element or an attribute every few bytes. So the HTML is cut at MaxHtmlBytes of UTF-8, and
// sooner where an estimate of that work passes MaxHtmlWork (a 300 KB newsletter of 4,000 tags
// stays far below it, the worst input costs the parser about a second). Past the cut nothing
// is read: the text ends where the cut falls.
inline constexpr qsizetype MaxHtmlBytes = 1024 * 1024;
inline constexpr qint64 MaxHtmlWork = 4'000'000'000;
// Elements nested deeper than this are left out with everything inside them: real mail nests a
// few dozen deep, and the walk over the tree recurses.
inline constexpr int MaxHtmlDepth = 256;

// Readable text from an HTML part, for the reader, read by an HTML5 parser (gumbo) as a browser
// would read it: unclosed and misnested tags, comments and character references recovered the
// same way. Blocks and paragraphs begin lines (paragraphs leave a blank one), list items get a
// bullet, table cells a space, <pre> keeps its spacing; head, scripts, styles, forms' choices and
// embedded objects are left out; a link reads "text (address)" unless the text is the address or
// there is no place to go (a page anchor, a script); an image gives its alt text. Only the markup
// is read: nothing is fetched or run. cut, when given, says whether the bounds above left
// something out.
QString htmlToText(const QString& html, bool* cut = nullptr);

}  // namespace zarvo::mail
