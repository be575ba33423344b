#pragma once

#include <sys/types.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zarvo::store {

// Whole-file access for the settings and contact-list files. Errors come back as errno
// values so that each file can word its own message.

// Reads the whole file. On failure returns nullopt and sets error (ENOENT for a missing file).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, int& error);

struct FileMode {
    mode_t mode = 0644;         // permissions of the file written
    bool keepExisting = false;  // when the file already exists, keep its permissions instead
};

// Replaces the file's content in one step: a temporary file in the same folder is written,
// flushed to disk and renamed over the old one, so a reader sees the old or the new content,
// never a part. An existing file the system will not let us write is refused like the write
// itself. Returns 0 or the errno of the failing step; on failure the old file is untouched and
// no temporary file is left.
int WriteFileAtomically(const std::filesystem::path& path, std::string_view data, FileMode mode);

// Removes what a write killed half-way left of its temporary file beside path: regular files
// of this user in path's folder named as WriteFileAtomically names them ("." + file name + "."
// + six letters or digits), last changed before `before`. Nothing else is touched. Returns the
// number removed.
int RemoveLeftoverTempFiles(const std::filesystem::path& path, std::filesystem::file_time_type before);

}  // namespace zarvo::store
