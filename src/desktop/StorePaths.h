#pragma once

#include <QString>
#include <filesystem>

namespace zarvo::desktop {

// Where "Zarvo.ini" and "userlist.zv" live. A build in a folder of its own keeps them next to
// the program. The installed program (its folder is lib/zarvo-live, as the package lays it
// out) and a program in a folder its user cannot write keep them in the user's data folder,
// ${XDG_DATA_HOME:-~/.local/share}/zarvo-live/ (on Windows %APPDATA%\ZARVO Live\), so that
// every user has files of their own.

// True when the program in programDir keeps its files in the user's data folder.
bool usesUserDataFolder(const QString& programDir);
// The user's data folder for this program, from XDG_DATA_HOME (absolute paths only) and home.
QString userDataFolder(const QString& dataHome, const QString& home);
// On Windows: "ZARVO Live" in the user's application-data folder (%APPDATA%).
QString windowsUserDataFolder(const QString& appData);
// The folder of the two files for the running program, with a trailing "/".
QString storeDir();

// At start-up: makes the user's data folder (readable by its owner only) when the program
// keeps its files there, and clears it of what the old per-user launcher put there.
void prepareStoreDir();
// Removes the copied program "ZARVO" (and its half-written ".ZARVO.new") and the links into
// /opt/zarvo-live/ that the old launcher made in folder; nothing else. Returns how many.
int removeOldLauncherCopy(const QString& folder);

// A file of the store as the store takes it: storeDir() + relative in the file system's own
// encoding.
std::filesystem::path storePath(const QString& relative);
std::filesystem::path settingsPath();     // "Zarvo.ini"
std::filesystem::path contactListPath();  // "userlist.zv"

}  // namespace zarvo::desktop
