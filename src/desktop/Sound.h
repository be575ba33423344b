#pragma once

#include <QString>
#include <QStringList>

namespace zarvo::desktop {

// Plays a wave file without waiting; a new call cuts off a sound still playing. A relative
// name resolves against the working directory at the time of the call. The result is ignored;
// with no sound server or device nothing is heard and nothing fails.
void PlaySoundAsync(const QString& fileName);

// Tests read what was asked to play: the names as passed, and their resolved absolute paths.
QStringList playedSoundsForTesting();
QStringList playedSoundPathsForTesting();
void clearPlayedSoundsForTesting();
// Waits (at most timeoutMs) until the sound system has taken every request made so far.
bool flushSoundsForTesting(int timeoutMs = 10000);

}  // namespace zarvo::desktop
