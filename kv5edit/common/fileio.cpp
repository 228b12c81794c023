#include "common/fileio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileResult failure(int error)
{
    return FileResult{false, std::strerror(error),
                      error == ENOENT ? FileProblem::Missing : FileProblem::Other};
}

// Names what stands at a path where a regular file was expected.
FileResult notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileResult{false, std::strerror(EISDIR), FileProblem::NotRegular};
    const char* kind = S_ISFIFO(mode)  ? "a named pipe (FIFO)"
                       : S_ISCHR(mode) ? "a character device"
                       : S_ISBLK(mode) ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something other than a file";
    return FileResult{false, std::string("Not a regular file but ") + kind, FileProblem::NotRegular};
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : mFd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    [[nodiscard]] int get() const { return mFd; }
    // Closes now, for callers that must see the result of the close (a late write error).
    [[nodiscard]] int close()
    {
        const int result = ::close(mFd);
        mFd = -1;
        return result;
    }

private:
    int mFd;
};

bool writeAll(int fd, std::span<const uint8_t> bytes, int& error)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A file larger than `ulimit -f` allows must be a failed write the writer can clean up after,
// not a signal that ends the program and leaves the temporary file behind. A handler the
// program has installed itself is left alone.
void ignoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, nullptr);
        }
    });
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file they finally name, which need not exist yet (a link to a
// file still to be made is written through too). exists tells whether something is there.
FileResult resolveLinks(const std::string& path, std::string& target, struct stat& info, bool& exists)
{
    constexpr int kMaxLinks = 40; // as many as the system itself follows
    target = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return failure(errno);
            exists = false;
            return FileResult{true, {}};
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return FileResult{true, {}};
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0)
            return failure(errno);
        link.resize(static_cast<size_t>(length));
        target = link.starts_with('/') ? link : folderOf(target) + "/" + link;
    }
    return failure(ELOOP);
}

bool isWriteProtected(const std::string& path, const struct stat& info)
{
    // Nobody may write it (which the superuser's access check would not tell), or this user
    // may not.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
}

// A short name, so that a target name of any allowed length leaves room for it.
std::string temporaryName(const std::string& folder)
{
    static std::atomic<uint64_t> counter{0};
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t mix = static_cast<uint64_t>(
                       std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<uint64_t>(::getpid()) << 32) ^
                   (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string name = folder + "/.kv5-";
    for (int i = 0; i < 6; ++i) {
        name += kLetters[mix % (sizeof kLetters - 1)];
        mix /= sizeof kLetters - 1;
        mix ^= mix << 13;
    }
    return name;
}

// Creates a new temporary file beside the target with the permissions a new file gets (the
// process's umask and the folder's default ACL apply, as for any file the user makes).
int createTemporary(const std::string& folder, std::string& name, int& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(folder);
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

// Files kept in memory while one is written in place, so that a failed write can put the old
// bytes back; the program's files are far smaller.
constexpr off_t kMaxInPlaceRollbackBytes = 64 * 1024 * 1024;

FileResult keptAsItWas(FileResult result)
{
    result.error += "; the file was left as it was";
    return result;
}

FileResult keptAsItWas(int error)
{
    return keptAsItWas(failure(error));
}

// The file keeps its place, its links and its owner: the bytes replace its contents. Used only
// where a new file cannot take its place. The whole new size is reserved on the disk first, so
// that a full disk refuses the write before a byte of the old contents is touched; should a
// write fail all the same (an I/O error), the old bytes are put back.
FileResult writeInPlace(const std::string& path, std::span<const uint8_t> bytes)
{
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Read too, for putting the old bytes back; a file this user may only write is written
    // without that.
    int opened = ::open(path.c_str(), O_RDWR | kFlags);
    const bool readable = opened >= 0;
    if (!readable && errno == EACCES)
        opened = ::open(path.c_str(), O_WRONLY | kFlags);
    Descriptor fd(opened);
    if (fd.get() < 0)
        return failure(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return failure(errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(info.st_mode);
    if (!bytes.empty()) {
        const int reserved = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()));
        if (reserved != 0) {
            // Reserving past the old end makes the file longer: it gets its old length back.
            (void)::ftruncate(fd.get(), info.st_size);
            return keptAsItWas(reserved);
        }
    }
    std::vector<uint8_t> old;
    int error = 0;
    if (readable && info.st_size <= kMaxInPlaceRollbackBytes) {
        const FileResult read =
            readDescriptorBytes(fd.get(), static_cast<size_t>(info.st_size), old);
        if (!read.ok)
            return keptAsItWas(read);
    }
    const bool written =
        ::lseek(fd.get(), 0, SEEK_SET) == 0 && writeAll(fd.get(), bytes, error);
    if (written && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 &&
        ::fsync(fd.get()) == 0 && fd.close() == 0)
        return FileResult{true, {}};
    if (error == 0)
        error = errno;
    if (fd.get() >= 0 && readable && static_cast<off_t>(old.size()) == info.st_size) {
        int ignored = 0;
        if (::lseek(fd.get(), 0, SEEK_SET) == 0 && writeAll(fd.get(), old, ignored) &&
            ::ftruncate(fd.get(), info.st_size) == 0 &&
            ::fsync(fd.get()) == 0)
            return keptAsItWas(error);
    }
    return failure(error);
}

void syncFolder(const std::string& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        (void)::fsync(fd.get());
}

} // namespace

bool existsAt(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

FileResult readDescriptorBytes(int fd, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // Grows as the data comes, so a small file costs no buffer of the whole limit.
    constexpr size_t kFirstChunk = 64 * 1024;
    size_t got = 0;
    while (got < maxBytes) {
        if (bytes.size() == got)
            bytes.resize(std::min(maxBytes, std::max(kFirstChunk, 2 * got)));
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd wait{fd, POLLIN, 0};
                (void)::poll(&wait, 1, -1);
                continue;
            }
            const int error = errno;
            bytes.clear();
            return failure(error);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return FileResult{true, {}};
}

FileResult readFileBytes(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // Looked at before it is opened: opening a pipe waits for a writer, and opening a device
    // can already do something.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return failure(errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(info.st_mode);
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return failure(errno);
    // What was opened is checked again: the path may have been swapped in the meantime.
    if (::fstat(fd.get(), &info) != 0)
        return failure(errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(info.st_mode);
    return readDescriptorBytes(fd.get(), maxBytes, bytes);
}

FileResult writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                               WriteOptions options)
{
    ignoreFileSizeSignal();
    std::string target;
    struct stat old {};
    bool exists = false;
    if (FileResult resolved = resolveLinks(path, target, old, exists); !resolved.ok)
        return resolved;
    if (exists && !S_ISREG(old.st_mode))
        return notRegular(old.st_mode);
    if (exists && !options.replaceWriteProtected && isWriteProtected(target, old))
        return FileResult{false, "The file is write-protected", FileProblem::WriteProtected};
    // A new file in its place would leave the other names of the file with the old contents.
    if (exists && old.st_nlink > 1)
        return writeInPlace(target, bytes);

    const std::string folder = folderOf(target);
    std::string temporary;
    int error = 0;
    Descriptor fd(createTemporary(folder, temporary, error));
    if (fd.get() < 0) {
        // The folder takes no new file, but the file itself may be written.
        if (exists && (error == EACCES || error == EPERM) && ::access(target.c_str(), W_OK) == 0)
            return writeInPlace(target, bytes);
        return failure(error);
    }
    auto fail = [&](int reason) {
        ::unlink(temporary.c_str());
        return failure(reason);
    };
    if (!writeAll(fd.get(), bytes, error))
        return fail(error);
    if (exists) {
        // The owner first: changing it clears the set-user-id bits that the mode then restores.
        // Only the superuser may give a file away; a group of one's own is allowed to all.
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
            (void)::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid);
        if (::fchmod(fd.get(), old.st_mode & 07777) != 0)
            return fail(errno);
    }
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    if (fd.close() != 0)
        return fail(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(errno);
    syncFolder(folder);
    return FileResult{true, {}};
}
