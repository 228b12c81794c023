#pragma once
// Reading and writing the user's files (presets, maps, firmware, rules) without Qt.
//
// Only regular files are read: a named pipe, a device or a folder where a file is expected is
// refused at once, without waiting for a writer and without reading a device that never ends.
//
// A write never leaves a half-written file: the bytes go to a temporary file beside the target,
// are flushed to disk and then renamed over it. A symbolic link is written through to its
// target; anything at the path that is not a regular file is refused; the replaced file keeps
// its mode and, where the writer may, its owner. Where the folder takes no new file but the file
// itself may be written, or the file has further hard links that must keep seeing it, the file
// is written in place instead: the whole new size is reserved on the disk before the old bytes
// are touched, so that a full disk refuses the write and leaves the file as it was.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class FileProblem
{
    None,
    Missing,        // nothing at the path (or a link that points nowhere)
    NotRegular,     // a folder, pipe, device or socket where a file belongs
    WriteProtected, // the file may not be replaced without being told to
    Other,          // what the system said, in error
};

struct FileResult
{
    bool ok = false;
    std::string error; // the reason, for the user, when ok is false (e.g. "No such file or directory")
    FileProblem problem = FileProblem::None;
};

// Whether anything stands at path, even a symbolic link that points nowhere.
[[nodiscard]] bool existsAt(const std::string& path);

// Reads at most maxBytes bytes of the regular file at path into bytes. Returns at once with an
// error for anything else at the path.
[[nodiscard]] FileResult readFileBytes(const std::string& path, size_t maxBytes,
                                       std::vector<uint8_t>& bytes);

// Reads at most maxBytes bytes from an open descriptor (standard input, for the command-line
// tool), whatever it is; it waits for the writer as a pipe does.
[[nodiscard]] FileResult readDescriptorBytes(int fd, size_t maxBytes, std::vector<uint8_t>& bytes);

struct WriteOptions
{
    // A target without write permission is replaced all the same (the tool's --force).
    bool replaceWriteProtected = false;
};

// Writes bytes to path atomically (see above).
[[nodiscard]] FileResult writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                                             WriteOptions options = {});
