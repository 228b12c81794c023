/*
 * Maps recording numbers to files in one folder: a MIDI file holds the events, and an optional
 * text file beside it the name. No list is kept in memory, so list, load and nameOf go to the disk
 * at each call. Saving a recording takes away the name kept under its number, so a name has to be
 * saved after its recording.
 */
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

// pathOf builds file names from these and numberOf takes them apart again; after a change, files
// already in the folder would no longer be listed.
constexpr const char* kPrefix = "recording-";
constexpr const char* kSuffix = ".mid";
constexpr const char* kNameSuffix = ".name";
// A name is a line of text; anything longer is no name this store wrote.
constexpr size_t kMaxNameBytes = 255;

} // namespace

std::string RecordingStore::pathOf(int number) const
{
    return joinPath(mFolder, kPrefix + std::to_string(number) + kSuffix);
}

std::string RecordingStore::namePathOf(int number) const
{
    return joinPath(mFolder, kPrefix + std::to_string(number) + kNameSuffix);
}

FileResult RecordingStore::saveName(int number, const std::string& name) const
{
    // Removing a name that is not there succeeds, so save and remove can call this without looking
    // first.
    if (name.empty()) {
        const std::string path = namePathOf(number);
        if (std::remove(path.c_str()) == 0 || errno == ENOENT)
            return {true, {}, FileProblem::None};
        return {false, std::strerror(errno), FileProblem::Other};
    }
    // One line, cut to what a name may hold.
    std::string line = name.substr(0, std::min(name.find_first_of("\r\n"), kMaxNameBytes));
    std::error_code error;
    // Judged by the error code, because create_directories also returns false for a folder that
    // already exists.
    std::filesystem::create_directories(mFolder, error);
    if (error)
        return {false, error.message(), FileProblem::Other};
    const std::vector<uint8_t> bytes(line.begin(), line.end());
    return writeFileAtomically(namePathOf(number), bytes);
}

std::string RecordingStore::nameOf(int number) const
{
    std::vector<uint8_t> bytes;
    // A file of more than 255 bytes gives no name at all, not a shortened one.
    if (!existsAt(namePathOf(number)) ||
        !readFileBytes(namePathOf(number), kMaxNameBytes + 1, bytes).ok ||
        bytes.size() > kMaxNameBytes)
        return {};
    std::string name(bytes.begin(), bytes.end());
    return name.substr(0, name.find_first_of("\r\n"));
}


// Accepts just what pathOf produces: "recording-12.mid" gives 12, while "recording-012.mid" and
// "recording-12.name" give 0.
int RecordingStore::numberOf(const std::string& fileName)
{
    const std::string prefix = kPrefix;
    const std::string suffix = kSuffix;
    // The comparison is strict so that at least one character is left between prefix and suffix;
    // digits.front() below relies on it.
    if (fileName.size() <= prefix.size() + suffix.size() || !fileName.starts_with(prefix) ||
        !fileName.ends_with(suffix))
        return 0;
    const std::string digits =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    // Only the names this store writes: digits without a leading zero.
    if (digits.size() > 9 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    // At most nine digits get here, which fit an int, so stoi cannot throw.
    const int number = std::stoi(digits);
    return number <= kMaxRecordingNumber ? number : 0;
}

std::vector<int> RecordingStore::list() const
{
    std::vector<int> numbers;
    std::error_code error;
    std::filesystem::directory_iterator it(mFolder, error);
    if (error)
        return numbers; // no folder yet: nothing was kept
    for (const std::filesystem::directory_entry& entry : it) {
        const int number = numberOf(entry.path().filename().string());
        // Only a file can be a recording; looking costs no read of it.
        if (number != 0 && entry.is_regular_file(error))
            numbers.push_back(number);
    }
    // A directory is read in no particular order; sorting the numbers also puts 2 before 10, which
    // sorting the names would not.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

FileResult RecordingStore::load(int number, std::vector<SongEvent>& events) const
{
    // Emptied first, so that a failed load never leaves the caller with an earlier recording's
    // events.
    events.clear();
    std::vector<uint8_t> bytes;
    const FileResult read = readMidiFile(pathOf(number), bytes);
    if (!read.ok)
        return read;
    MidiFileReadResult file = recordingFromMidiFile(bytes);
    if (!file.ok || file.events.empty())
        return {false, file.ok ? std::string("it holds no notes") : file.error, FileProblem::Other};
    events = std::move(file.events);
    return {true, {}, FileProblem::None};
}

FileResult RecordingStore::save(int number, std::span<const SongEvent> events, int channel) const
{
    std::error_code error;
    std::filesystem::create_directories(mFolder, error);
    if (error)
        return {false, error.message(), FileProblem::Other};
    // A new take under this number is "Recording #n" until it is named again.
    (void)saveName(number, {});
    // The track carries the numbered text; a name given by the user lives in the name file alone.
    const std::vector<uint8_t> bytes = recordingToMidiFile(events, channel, recordingItemText(number));
    return writeFileAtomically(pathOf(number), bytes);
}

FileResult RecordingStore::remove(int number) const
{
    (void)saveName(number, {});
    const std::string path = pathOf(number);
    if (std::remove(path.c_str()) == 0 || errno == ENOENT)
        return {true, {}, FileProblem::None};
    return {false, std::strerror(errno), FileProblem::Other};
}
