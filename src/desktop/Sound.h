#pragma once

#include <QString>

namespace zarvo::desktop {

// Plays a wave file without waiting; a new call cuts off a sound still playing. A relative
// name resolves against the working directory at the time of the call. The result is ignored;
// with no sound server or device nothing is heard and nothing fails.
void PlaySoundAsync(const QString& fileName);

// Tests read what was asked to play: how many calls since the last clear, and the last call's
// name as passed with its resolved absolute path. Only the last call is kept, so a program
// that plays a sound on every tick for weeks holds no more than one.
struct PlayedSound {
    QString name;
    QString path;
};
int playedSoundCountForTesting();
PlayedSound lastPlayedSoundForTesting();
void clearPlayedSoundsForTesting();
// Waits (at most timeoutMs) until the sound system has taken every request made so far.
bool flushSoundsForTesting(int timeoutMs = 10000);

}  // namespace zarvo::desktop
