#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::desktop {

// Plays a wave file without waiting; a new call cuts off a sound still playing. A relative
// name resolves against the working directory. The result is ignored.
void PlaySoundAsync(const QString& fileName);

// Tests read what was asked to play (the name as passed, and its resolved absolute path).
QStringList playedSoundsForTesting();
void clearPlayedSoundsForTesting();

}  // namespace zarvo::desktop
