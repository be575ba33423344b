#pragma once

#include <QColor>

namespace zarvo::windows {

// clSkyBlue of the classic palette, the panels' colour in several windows; the skin paints it
// its own way.
inline const QColor SkyBlue(166, 202, 240);

}  // namespace zarvo::windows
