#include "player/recordingstore.h"

#include "common/pathjoin.h"
#include "player/midifile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kPrefix = "recording-";
constexpr const char* kSuffix = ".mid";
constexpr int kMaxNumber = 999'999'999;

} // namespace

std::string RecordingStore::pathOf(int number) const
{
    return joinPath(mFolder, kPrefix + std::to_string(number) + kSuffix);
}


int RecordingStore::numberOf(const std::string& fileName)
{
    const std::string prefix = kPrefix;
    const std::string suffix = kSuffix;
    if (fileName.size() <= prefix.size() + suffix.size() || !fileName.starts_with(prefix) ||
        !fileName.ends_with(suffix))
        return 0;
    const std::string digits =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    // Only the names this store writes: digits without a leading zero.
    if (digits.size() > 9 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int number = std::stoi(digits);
    return number <= kMaxNumber ? number : 0;
}

std::vector<RecordingStore::Stored> RecordingStore::loadAll(std::vector<std::string>& problems) const
{
    std::vector<Stored> result;
    std::error_code error;
    std::filesystem::directory_iterator it(mFolder, error);
    if (error)
        return result; // no folder yet: nothing was kept
    for (const std::filesystem::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        const int number = numberOf(name);
        if (number == 0)
            continue;
        std::vector<uint8_t> bytes;
        const FileResult read = readFileBytes(entry.path().string(), kMidiFileMaxBytes, bytes);
        if (!read.ok) {
            problems.push_back(name + ": " + read.error);
            continue;
        }
        MidiFileReadResult file = recordingFromMidiFile(bytes);
        if (!file.ok || file.events.empty()) {
            problems.push_back(name + ": " + (file.ok ? std::string("it holds no notes") : file.error));
            continue;
        }
        result.push_back({number, std::move(file.events)});
    }
    std::sort(result.begin(), result.end(),
              [](const Stored& a, const Stored& b) { return a.number < b.number; });
    return result;
}

FileResult RecordingStore::save(int number, std::span<const SongEvent> events, int channel) const
{
    std::error_code error;
    std::filesystem::create_directories(mFolder, error);
    if (error)
        return {false, error.message(), FileProblem::Other};
    const std::vector<uint8_t> bytes = recordingToMidiFile(events, channel, recordingItemText(number));
    return writeFileAtomically(pathOf(number), bytes);
}

FileResult RecordingStore::remove(int number) const
{
    const std::string path = pathOf(number);
    if (std::remove(path.c_str()) == 0 || errno == ENOENT)
        return {true, {}, FileProblem::None};
    return {false, std::strerror(errno), FileProblem::Other};
}
