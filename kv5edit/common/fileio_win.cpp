// The user's files on Windows (fileio.h; fileio.cpp is the POSIX side).
//
// Paths come in UTF-8 and go to the system as UTF-16. Only files on a disk are read or written:
// a folder, a console, a pipe or another device where a file belongs is refused, and names in
// the device namespace (\\.\...) are refused before anything is opened.
//
// A write goes to a temporary file beside the target, is flushed and then takes the target's
// place with ReplaceFileW (which keeps the old file's attributes, security and streams) or, for
// a new file, MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. A symbolic
// link is written through to its target; a read-only file is write-protected and stays read-only
// when it is replaced all the same. A file with further hard links, or in a folder that takes no
// new file, is written in place instead.
#include "common/fileio.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <io.h>

namespace {

std::wstring widen(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), length);
    return wide;
}

std::string narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                          length, nullptr, nullptr);
    return utf8;
}

// The same words as on Linux for the common cases, the system's own text for the rest.
FileResult failure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return FileResult{false, std::strerror(ENOENT), FileProblem::Missing};
    case ERROR_ACCESS_DENIED:
        return FileResult{false, std::strerror(EACCES), FileProblem::Other};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileResult{false, std::strerror(ENOSPC), FileProblem::Other};
    default:
        break;
    }
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length > 0 ? narrow(std::wstring(message, length))
                                   : "System error " + std::to_string(error);
    if (message)
        ::LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return FileResult{false, text, FileProblem::Other};
}

FileResult lastFailure()
{
    return failure(::GetLastError());
}

FileResult folderInstead()
{
    return FileResult{false, std::strerror(EISDIR), FileProblem::NotRegular};
}

FileResult deviceInstead(DWORD type)
{
    const char* kind = type == FILE_TYPE_PIPE ? "a named pipe"
                       : type == FILE_TYPE_CHAR ? "a character device"
                                                : "something other than a file";
    return FileResult{false, std::string("Not a regular file but ") + kind, FileProblem::NotRegular};
}

bool inDeviceNamespace(const std::string& path)
{
    return path.size() >= 4 && (path[0] == '\\' || path[0] == '/') &&
           (path[1] == '\\' || path[1] == '/') && path[2] == '.' &&
           (path[3] == '\\' || path[3] == '/');
}

class Handle
{
public:
    explicit Handle(HANDLE handle) : mHandle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (valid())
            ::CloseHandle(mHandle);
    }
    [[nodiscard]] bool valid() const { return mHandle != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return mHandle; }
    // Closes now, for callers that must see the result of the close.
    [[nodiscard]] bool close()
    {
        const bool closed = ::CloseHandle(mHandle) != 0;
        mHandle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE mHandle;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What an open handle names must be a file on a disk.
FileResult checkRegular(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info)
{
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK)
        return deviceInstead(type);
    if (!::GetFileInformationByHandle(handle, &info))
        return lastFailure();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return folderInstead();
    return FileResult{true, {}};
}

bool writeAll(HANDLE handle, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data() + done, chunk, &written, nullptr))
            return false;
        done += written;
    }
    return true;
}

// The part of the path up to and with its last separator (or a drive "C:"), where the
// temporary file goes.
std::string folderPrefixOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        return path.substr(0, slash + 1);
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    return {};
}

std::wstring temporaryName(const std::string& folderPrefix)
{
    static std::atomic<uint64_t> counter{0};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t mix = static_cast<uint64_t>(
                       std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^
                   (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string name = folderPrefix + ".kv5-";
    for (int i = 0; i < 8; ++i) {
        name += kLetters[mix % (sizeof kLetters - 1)];
        mix /= sizeof kLetters - 1;
        mix ^= mix << 13;
    }
    return widen(name);
}

HANDLE createTemporary(const std::string& folderPrefix, std::wstring& name, DWORD& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(folderPrefix);
        const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return handle;
        error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// The file keeps its place, its links and its security: the bytes replace its contents. Used
// only where a new file cannot take its place, so a failure here can leave it cut short.
FileResult writeInPlace(const std::wstring& path, std::span<const uint8_t> bytes)
{
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return lastFailure();
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileResult regular = checkRegular(file.get(), info); !regular.ok)
        return regular;
    if (!writeAll(file.get(), bytes) || !::SetEndOfFile(file.get()) ||
        !::FlushFileBuffers(file.get()))
        return lastFailure();
    if (!file.close())
        return lastFailure();
    return FileResult{true, {}};
}

// The path that an existing file is finally reached by, its links followed.
std::wstring finalPath(HANDLE handle, const std::wstring& fallback)
{
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(),
                                                         static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return fallback;
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
    return fallback;
}

} // namespace

bool existsAt(const std::string& path)
{
    // Attributes are those of a link itself, so a link that points nowhere counts.
    return !inDeviceNamespace(path) &&
           ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size() - got, 1u << 30));
        const int n = ::_read(fd, bytes.data() + got, chunk);
        if (n < 0) {
            const int error = errno;
            bytes.clear();
            return FileResult{false, std::strerror(error), FileProblem::Other};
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
    // Looked at before it is opened: opening a pipe or a device can already do something.
    if (inDeviceNamespace(path))
        return deviceInstead(FILE_TYPE_UNKNOWN);
    const std::wstring wide = widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastFailure();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return folderInstead();
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return lastFailure();
    // What was opened is checked again: the path may have been swapped in the meantime, and a
    // reserved name (CON, NUL) opens a device.
    BY_HANDLE_FILE_INFORMATION info{};
    if (FileResult regular = checkRegular(file.get(), info); !regular.ok)
        return regular;
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(size, maxBytes)));
    size_t got = 0;
    while (got < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file.get(), bytes.data() + got, chunk, &n, nullptr)) {
            bytes.clear();
            return lastFailure();
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return FileResult{true, {}};
}

FileResult writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                               WriteOptions options)
{
    if (inDeviceNamespace(path))
        return deviceInstead(FILE_TYPE_UNKNOWN);
    std::wstring target = widen(path);
    if (target.empty())
        return failure(ERROR_INVALID_NAME);
    std::string targetPrefix = folderPrefixOf(path);

    bool exists = false;
    BY_HANDLE_FILE_INFORMATION old{};
    {
        // Opened for no access at all: enough to follow links and ask what is there.
        Handle existing(::CreateFileW(target.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (existing.valid()) {
            exists = true;
            if (FileResult regular = checkRegular(existing.get(), old); !regular.ok)
                return regular;
            const DWORD attributes = ::GetFileAttributesW(target.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                const std::wstring resolved = finalPath(existing.get(), target);
                target = resolved;
                targetPrefix = folderPrefixOf(narrow(resolved));
            }
        } else {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND)
                return failure(error);
        }
    }
    const bool readOnly = exists && (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly && !options.replaceWriteProtected)
        return FileResult{false, "The file is write-protected", FileProblem::WriteProtected};
    // A read-only file can be neither replaced nor written: it is made writable for the write
    // and read-only again afterwards, whichever way the write went.
    struct ReadOnlyAgain
    {
        const std::wstring& path;
        bool active;
        ~ReadOnlyAgain()
        {
            if (active) {
                const DWORD now = ::GetFileAttributesW(path.c_str());
                if (now != INVALID_FILE_ATTRIBUTES)
                    ::SetFileAttributesW(path.c_str(), now | FILE_ATTRIBUTE_READONLY);
            }
        }
    } readOnlyAgain{target, false};
    if (readOnly) {
        if (!::SetFileAttributesW(target.c_str(), old.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY))
            return lastFailure();
        readOnlyAgain.active = true;
    }
    // A new file in its place would leave the other names of the file with the old contents.
    if (exists && old.nNumberOfLinks > 1)
        return writeInPlace(target, bytes);

    std::wstring temporary;
    DWORD error = 0;
    Handle file(createTemporary(targetPrefix, temporary, error));
    if (!file.valid()) {
        // The folder takes no new file, but the file itself may be written.
        if (exists && error == ERROR_ACCESS_DENIED)
            return writeInPlace(target, bytes);
        return failure(error);
    }
    auto fail = [&](DWORD reason) {
        ::DeleteFileW(temporary.c_str());
        return failure(reason);
    };
    if (!writeAll(file.get(), bytes) || !::FlushFileBuffers(file.get()))
        return fail(::GetLastError());
    if (!file.close())
        return fail(::GetLastError());
    if (exists && ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return FileResult{true, {}};
    // A new file, or one that ReplaceFileW could not take (another volume, a file system
    // without its support): the temporary file is moved over it.
    if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(::GetLastError());
    return FileResult{true, {}};
}
