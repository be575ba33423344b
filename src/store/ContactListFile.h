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

class IniFile;

// The list made to agree with the settings file after a crash or a refused write between the
// two files of an add or a delete: a contact whose section has its "Name" but is missing from
// the list is added at the end (an add whose list write did not happen), and a listed name whose
// section is there without its "Name" is dropped (a delete whose list write did not happen). A
// listed name without any section is kept: nothing tells what happened to it.
std::vector<std::string> ReconciledContactList(const IniFile& ini, std::vector<std::string> names);

}  // namespace zarvo::store
