/*
 * Turns a sound program into the bytes of a preset file and back. Reading passes the file's bytes
 * to presetFromBytes(), which checks the size, finds the end of the text and leaves the parsing to
 * the program. Writing takes the program's text and adds the closing zero.
 */
#include "sound/presetfile.h"

#include "sound/kv5data.h"

#include <algorithm>
#include <string_view>

std::string PresetLoadResult::reason() const
{
    switch (status) {
    case PresetStatus::Loaded:
        return {};
    case PresetStatus::TooShort:
        return "The file is too short to be a KV5 preset.";
    case PresetStatus::NotAPreset:
        return "The file is not a KV5 preset.";
    case PresetStatus::FileError:
        // Only this status carries its own text, filled in by readPresetFile().
        break;
    }
    return error;
}

PresetStatus presetFromBytes(std::span<const uint8_t> bytes, KV5Data& program)
{
    bytes = bytes.first(std::min(bytes.size(), kPresetFileMaxBytes));
    if (bytes.size() < kPresetFileMinBytes) {
        return PresetStatus::TooShort;
    }
    // A zero byte at index 40 gives a text of 40 characters; with none in a full 1024 bytes, the
    // text is the first 1023.
    const auto limit = bytes.first(std::min(bytes.size(), kPresetTextMaxLength));
    const auto end = std::find(limit.begin(), limit.end(), uint8_t{0});
    const std::string_view text(reinterpret_cast<const char*>(limit.data()),
                                static_cast<size_t>(end - limit.begin()));
    return program.fromText(text) ? PresetStatus::Loaded : PresetStatus::NotAPreset;
}

PresetLoadResult readPresetFile(const std::string& path, KV5Data& program)
{
    std::vector<uint8_t> bytes;
    const FileResult read = readFileBytes(path, kPresetFileMaxBytes, bytes);
    if (!read.ok) {
        return {PresetStatus::FileError, read.error};
    }
    return {presetFromBytes(bytes, program), {}};
}

std::vector<uint8_t> presetFileBytes(const KV5Data& program)
{
    const std::string text = program.toText();
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

FileResult writePresetFile(const std::string& path, const KV5Data& program, WriteOptions options)
{
    return writeFileAtomically(path, presetFileBytes(program), options);
}
