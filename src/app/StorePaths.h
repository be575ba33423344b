#pragma once

#include <QString>
#include <filesystem>

namespace zarvo::windows {

// A file next to the program, as the store takes it: exePath(relative) in the file system's
// own encoding.
std::filesystem::path storePath(const QString& relative);
std::filesystem::path settingsPath();     // "Zarvo.ini"
std::filesystem::path contactListPath();  // "userlist.zv"

}  // namespace zarvo::windows
