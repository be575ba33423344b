#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace zarvo::windows {

// The lines of a word list ("country.txt", "city.txt"), from its bytes. The byte-order mark
// chooses the encoding: FF FE UTF-16 little-endian, FE FF UTF-16 big-endian, EF BB BF UTF-8;
// without one the text is UTF-8, the code page of the settings file. Lines end at CR LF, a lone
// CR or a lone LF; a final line break makes no empty last line, and an empty text has no lines.
QStringList decodeWordList(QByteArrayView bytes);

// The word list in a file. A file that cannot be read throws std::runtime_error with a clear
// text naming it.
QStringList ReadWordList(const QString& path);

}  // namespace zarvo::windows
