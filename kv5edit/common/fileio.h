#pragma once
// Reading and writing the user's files (presets, maps, firmware, rules) without Qt.
// A write never leaves a half-written file: the bytes go to a temporary file in the same
// folder, are flushed to disk and then renamed over the target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FileResult
{
    bool ok = false;
    std::string error; // the reason, for the user, when ok is false (e.g. "No such file or directory")
};

// Reads at most maxBytes bytes of the file at path into bytes.
[[nodiscard]] FileResult readFileBytes(const std::string& path, size_t maxBytes,
                                       std::vector<uint8_t>& bytes);

// Writes bytes to path atomically.
[[nodiscard]] FileResult writeFileAtomically(const std::string& path,
                                             const std::vector<uint8_t>& bytes);
