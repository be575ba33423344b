#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarvo::store {

// "userlist.zv": contact names, one per line.
// Read splits at CR LF, lone CR and lone LF; an empty file gives no lines; a missing file
// throws StoreError (a file error). Write puts CR LF after every name, atomically, into a
// file readable by its owner only: the names are the user's own.
std::vector<std::string> ReadContactList(const std::filesystem::path& path);
void WriteContactList(const std::filesystem::path& path, const std::vector<std::string>& names);

}  // namespace zarvo::store
