// The Windows twin of AtomicFile.cpp: the same contract, with the system's own calls. Paths
// are wide (std::filesystem::path is UTF-16 there), so any user name or folder works.
#include "store/AtomicFile.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <cerrno>
#include <random>

namespace zarvo::store {

namespace {

// Owns one Win32 handle, with INVALID_HANDLE_VALUE standing for none. It cannot be copied, since
// two owners would close the same handle twice.
class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes early so that the caller learns of a failure, which the destructor would drop. The
    // handle is forgotten even when closing fails, so the destructor does not close it again.
    bool close()
    {
        const bool ok = ::CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE h_;
};

// The errno a caller words its message by, from the system's error.
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    // A file held open by another program thus reads as a refused permission, not as a fault of
    // the disk.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return EISDIR;
    default:
        return EIO;
    }
}

// Has to run straight after the failed call, because a later system call may overwrite the
// thread's last error.
int lastErrno() { return errnoOf(::GetLastError()); }

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    // A bare file name has an empty parent, which cannot be opened as a folder; "." stands for the
    // current one.
    const auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// As on Linux: "." + file name + "." + six letters or digits.
std::wstring tempPrefix(const std::filesystem::path& path) { return L"." + path.filename().wstring() + L"."; }

bool isTempName(const std::wstring& name, const std::wstring& prefix)
{
    // For "a.ini" the prefix ".a.ini." has 7 characters, so only names of exactly 13 go on to the
    // letter check.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const wchar_t c = name[i];
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')))
            return false;
    }
    return true;
}

}  // namespace

int RemoveLeftoverTempFiles(const std::filesystem::path& path, std::filesystem::file_time_type before)
{
    const std::wstring prefix = tempPrefix(path);
    std::error_code ec;
    // A folder that cannot be opened sets ec, the loop does not start and 0 is returned. An error
    // midway ends the scan with the count so far.
    std::filesystem::directory_iterator it(folderOf(path), ec);
    int removed = 0;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& candidate = it->path();
        if (!isTempName(candidate.filename().wstring(), prefix))
            continue;
        // A link (a reparse point) is no file of ours, whatever it points at.
        const DWORD attributes = ::GetFileAttributesW(candidate.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        std::error_code timeError;
        const auto changed = std::filesystem::last_write_time(candidate, timeError);
        // A file whose time cannot be read is kept, as is one changed exactly at the limit: it may
        // belong to a write still going on.
        if (timeError || changed >= before)
            continue;
        // A file the system will not delete is passed over and not counted.
        if (::DeleteFileW(candidate.c_str()))
            ++removed;
    }
    return removed;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, int& error)
{
    // Full sharing, so this read does not keep other programs from opening the file meanwhile.
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = lastErrno();
        return std::nullopt;
    }
    std::string data;
    char buffer[16384];
    // Only a successful read of 0 bytes means the end; a short read goes on. A file of 20000 bytes
    // comes as 16384, 3616 and 0. A failure midway drops what was read so far.
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
            error = lastErrno();
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    error = 0;
    return data;
}

int WriteFileAtomically(const std::filesystem::path& path, std::string_view data, FileMode mode)
{
    const DWORD existing = ::GetFileAttributesW(path.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES) {
        // The replace would go over a read-only file without asking; ask the system first.
        Handle probe(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        // OPEN_EXISTING does not truncate, so the probe leaves the content alone. Its handle
        // closes with this block, before the rename needs the file.
        if (!probe.valid())
            return lastErrno();
    } else if (const DWORD why = ::GetLastError(); why != ERROR_FILE_NOT_FOUND) {
        // Only a missing file may go on to be created. A missing folder ends here with ENOENT,
        // before a temporary name is tried.
        return errnoOf(why);
    }
    // Windows has no permission bits to carry: the file takes its folder's access rules. A
    // mode without the owner's write bit makes it read-only, as on Linux.
    const bool readOnly = mode.keepExisting && existing != INVALID_FILE_ATTRIBUTES ? (existing & FILE_ATTRIBUTE_READONLY) != 0
                                                                                   : (mode.mode & 0200) == 0;

    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::filesystem::path tempName;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        std::wstring name = tempPrefix(path);
        // The array has 63 elements with its closing zero; less 1 that is 62, so the index stays
        // within 0 to 61 and the zero never enters a name.
        for (int i = 0; i < 6; ++i)
            name += letters[device() % (sizeof letters / sizeof letters[0] - 1)];
        tempName = folderOf(path) / name;
        // CREATE_NEW fails on a name already taken instead of opening that file, and share mode 0
        // keeps others out until the handle is closed.
        created = ::CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name clash is worth another attempt; another error, such as a refused folder,
        // would just repeat.
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return lastErrno();
    }
    if (created == INVALID_HANDLE_VALUE)
        return EEXIST;
    Handle file(created);

    // From here on the temporary file exists, so failures are kept in error instead of returned:
    // the later steps are skipped and the cleanup at the end runs for all of them.
    int error = 0;
    std::string_view rest = data;
    while (error == 0 && !rest.empty()) {
        DWORD n = 0;
        // WriteFile takes a 32-bit length, so large data goes in pieces of at most 256 MiB: 600
        // MiB as 256, 256 and 88. The loop advances by the bytes really written.
        const DWORD chunk = rest.size() > 0x10000000 ? 0x10000000 : DWORD(rest.size());
        if (!::WriteFile(file.get(), rest.data(), chunk, &n, nullptr))
            error = lastErrno();
        else
            rest.remove_prefix(n);
    }
    // The content has to reach the disk before the rename, or a power cut could leave the final
    // name on unwritten data.
    if (error == 0 && !::FlushFileBuffers(file.get()))
        error = lastErrno();
    // Closing comes first in the test so that it happens after a failed write too; the earlier
    // error is kept. With share mode 0, an open handle would block both the rename and the
    // deletion.
    if (!file.close() && error == 0)
        error = lastErrno();
    if (error == 0 && readOnly && !::SetFileAttributesW(tempName.c_str(), FILE_ATTRIBUTE_READONLY))
        error = lastErrno();
    // The replace is one step of the file system, written through before it returns.
    if (error == 0 && !::MoveFileExW(tempName.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = lastErrno();
    // A read-only file cannot be deleted, so the attribute is cleared first. The error was saved
    // before, so these calls cannot change what is returned.
    if (error != 0) {
        ::SetFileAttributesW(tempName.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(tempName.c_str());
        return error;
    }
    return 0;
}

}  // namespace zarvo::store
