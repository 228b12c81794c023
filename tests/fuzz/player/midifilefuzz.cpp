// Any bytes given to the MIDI file reader must neither crash nor read past their end; what it
// accepts as a recording must write to a file that reads back with the same notes.
#include "player/midifile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const MidiFileReadResult read = recordingFromMidiFile(std::span<const uint8_t>(data, size));
    if (!read.ok) {
        if (read.error.empty() || !read.events.empty()) {
            std::abort(); // a refusal says why and gives nothing
        }
        return 0;
    }
    const MidiFileReadResult again = recordingFromMidiFile(recordingToMidiFile(read.events, 0, "x"));
    // Notes still held at the end gain their note-offs; those before stay as they were.
    if (!again.ok || again.events.size() < read.events.size()) {
        std::abort();
    }
    for (size_t i = 0; i + 1 < read.events.size(); ++i) {
        if (again.events[i].note != read.events[i].note ||
            again.events[i].velocity != read.events[i].velocity) {
            std::abort();
        }
    }
    return 0;
}
