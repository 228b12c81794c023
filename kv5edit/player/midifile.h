#pragma once
// Recordings as Standard MIDI Files. A recording goes out as a type-0 file: one track with its
// name, the tempo, the recorded notes on one channel with their timing, and the end of the
// track where the recording was stopped. A type-0 or type-1 file comes back as a recording:
// the note-ons and note-offs of its first track with notes, timed by the file's tempo map;
// everything else is left out and counted, so that the user can be told.
#include "common/fileio.h"
#include "player/song.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// 1000 ticks to the quarter note at 120 beats a minute: a tick is 500 microseconds.
inline constexpr int kMidiFileDivision = 1000;
inline constexpr uint32_t kMidiFileTempo = 500'000; // microseconds per quarter note
// Larger files are not MIDI recordings anyone plays to the instrument.
inline constexpr size_t kMidiFileMaxBytes = 16u * 1024u * 1024u;

// Reads the file at path for recordingFromMidiFile: a file larger than kMidiFileMaxBytes is
// refused as such, without being read.
[[nodiscard]] FileResult readMidiFile(const std::string& path, std::vector<uint8_t>& bytes);

// The bytes of a type-0 file. events are a recording's (gaps in microseconds, velocity 0 a
// note-off, ending at the end marker); channel 0..15. Notes still held when the recording
// ends are ended there, so that no player leaves them hanging.
[[nodiscard]] std::vector<uint8_t> recordingToMidiFile(std::span<const SongEvent> events,
                                                       int channel, std::string_view trackName);

struct MidiFileReadResult
{
    bool ok = false;
    std::string error; // why the file cannot be taken, for the user
    // A recording ready to play: the first note starts it, the end marker closes it. Empty
    // when the file holds no notes.
    std::vector<SongEvent> events;
    int ignoredTracks = 0;   // further tracks with notes
    int ignoredMessages = 0; // other messages of the track taken (controllers, programs, ...)
    int channels = 0;        // how many channels the notes taken came on
};

[[nodiscard]] MidiFileReadResult recordingFromMidiFile(std::span<const uint8_t> bytes);
