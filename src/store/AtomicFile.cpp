/*
 * Reads, replaces and tidies up whole files with POSIX calls. A replacement is written to a
 * temporary file beside the target, flushed and then renamed over it, in that order. The writer
 * and the cleanup build the temporary name from the same helper, so the cleanup matches what an
 * interrupted write leaves behind. Descriptors sit in a small owner that closes them on early
 * returns.
 */
#include "store/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

namespace zarvo::store {

namespace {

// Takes a failed open's negative result as well and then closes nothing. It cannot be copied,
// since two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // close() can report a delayed write error, so the writer checks it.
    int close()
    {
        const int rc = ::close(fd_);
        // Cleared even when close fails, or the destructor would close the number again, by which
        // time it may belong to another file.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// write may take fewer bytes than offered, so the loop drops what was taken and offers the rest:
// of 10000 bytes with 4096 taken, 5904 remain. Returns 0 or errno.
int writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    const auto parent = path.parent_path();
    // A bare file name has an empty parent, which cannot be opened as a folder.
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// The name of a temporary file, less the six characters mkostemp fills in.
std::string tempPrefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

bool isTempName(const std::string& name, const std::string& prefix)
{
    // For "a.ini" the prefix is ".a.ini.", 7 characters, so only names of 13 characters can match.
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace

int RemoveLeftoverTempFiles(const std::filesystem::path& path, std::filesystem::file_time_type before)
{
    const std::string prefix = tempPrefix(path);
    std::error_code ec;
    std::filesystem::directory_iterator it(folderOf(path), ec);
    int removed = 0;
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& candidate = it->path();
        if (!isTempName(candidate.filename().string(), prefix))
            continue;
        // Asked of the name itself: a link is no file of ours, whatever it points at.
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        std::error_code timeError;
        const auto changed = std::filesystem::last_write_time(candidate, timeError);
        // A file as new as the limit stays, as it may belong to a write still under way.
        if (timeError || changed >= before)
            continue;
        if (::unlink(candidate.c_str()) == 0)
            ++removed;
    }
    return removed;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, int& error)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    error = 0;
    return data;
}

int WriteFileAtomically(const std::filesystem::path& path, std::string_view data, FileMode mode)
{
    mode_t permissions = mode.mode;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        // The rename would replace a read-only file without asking; ask the system first.
        Fd probe(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        // O_NONBLOCK makes the probe fail on a FIFO without a reader instead of waiting for one.
        if (probe.get() < 0)
            return errno;
        if (mode.keepExisting)
            permissions = existing.st_mode & 07777;
    } else if (errno != ENOENT) {
        return errno;
    }

    // The same folder means the same file system, which rename needs.
    const std::string pattern = (folderOf(path) / tempPrefix(path)).string() + "XXXXXX";
    std::vector<char> tempName(pattern.begin(), pattern.end());
    tempName.push_back('\0');
    Fd fd(::mkostemp(tempName.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errno;

    int error = 0;
    // Set explicitly because mkostemp creates the file as 0600, and done before any content goes
    // in.
    if (::fchmod(fd.get(), permissions) != 0)
        error = errno;
    if (error == 0)
        error = writeAll(fd.get(), data);
    // Flushed before the rename, or a crash could leave the new name on content that never reached
    // the disk.
    if (error == 0 && ::fsync(fd.get()) != 0)
        error = errno;
    // Closes in either case, but an earlier error is the one reported.
    if (fd.close() != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(tempName.data(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(tempName.data());
        return error;
    }

    // Make the rename itself durable; the new content is in place either way.
    Fd folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return 0;
}

}  // namespace zarvo::store
