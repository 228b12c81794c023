#pragma once
// Preset files ".kv5": the text form of a sound program followed by one zero byte.
#include "common/fileio.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class KV5Data;

inline constexpr size_t kPresetFileMaxBytes = 1024;
inline constexpr size_t kPresetFileMinBytes = 6;
inline constexpr size_t kPresetTextMaxLength = 1023;

enum class PresetStatus
{
    Loaded,
    TooShort,   // fewer than 6 bytes: not even a header and a group
    NotAPreset, // the text is not a sound program
    FileError,  // the file could not be read; the reason is in error
};

struct PresetLoadResult
{
    PresetStatus status = PresetStatus::FileError;
    std::string error;

    [[nodiscard]] bool ok() const { return status == PresetStatus::Loaded; }
    // Why nothing was loaded, as a short notice for the user; empty when loaded.
    [[nodiscard]] std::string reason() const;
};

// Reads the program from the bytes of a preset file (at most 1024 are looked at). The
// text ends at the first zero byte or after 1023 characters. program changes only when
// the result is Loaded.
[[nodiscard]] PresetStatus presetFromBytes(std::span<const uint8_t> bytes, KV5Data& program);
[[nodiscard]] PresetLoadResult readPresetFile(const std::string& path, KV5Data& program);

[[nodiscard]] std::vector<uint8_t> presetFileBytes(const KV5Data& program);
// Writes the file atomically: an existing file is replaced only by a complete new one.
[[nodiscard]] FileResult writePresetFile(const std::string& path, const KV5Data& program,
                                         WriteOptions options = {});
