#pragma once

#include <QDateTime>
#include <QString>

namespace zarvo::mail {

// Where a received message and its decoded attachments are kept while they are in use:
// "zarvo-message-XXXXXX.eml" and "zarvo-part-XXXXXX" in this folder. The system's temporary
// folder until the program gives one of its own, where what a killed run left can be told apart.
QString tempFolder();
void setTempFolder(const QString& folder);

// Removes this user's regular files named as above in folder, last changed before `before`;
// nothing else. Returns the number removed.
int removeLeftoverTempFiles(const QString& folder, const QDateTime& before);

}  // namespace zarvo::mail
