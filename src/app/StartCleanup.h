#pragma once

#include <QDateTime>
#include <QString>

namespace zarvo::app {

// Run at start, once this is the only program of its folder (the single-instance guard), before
// any window writes: what an earlier run of this folder's program left when it was killed goes.
// The store's hidden temporary files beside "Zarvo.ini" and "userlist.zv", and the received
// messages and attachments in tempFolder (the folder's own, see privateTempFolder; none when
// empty), all last changed before `start`. Nothing else is touched.
void removeLeftoversOfEarlierRun(const QDateTime& start, const QString& tempFolder);

// The temporary folder of the program in exeDir(): "zarvo-live-<uid>-<hash of the folder>" in
// the system's temporary folder, made private to this user. Received messages and attachments
// go there (mail::setTempFolder). Empty, and the system's folder used, when it cannot be made
// or is not a private folder of this user's.
QString privateTempFolder();

}  // namespace zarvo::app
