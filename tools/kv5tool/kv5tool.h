#pragma once
// kv5tool, the editor's command-line companion: packs and checks firmware streams, shows and
// makes sound programs and controller maps, speaks text as allophones and talks to the
// instrument over MIDI, all with the editor's own model code.
#include "common/fileio.h"
#include "midi/midiclock.h"
#include "midi/midiplatformfactory.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// What the commands need from the world; tests give a virtual platform, a clock that moves when
// the tool waits and a standard input of their own.
struct ToolEnvironment
{
    // The platform of an API: "alsa", "jack" or empty for the editor's default choice.
    std::function<MidiPlatformChoice(const std::string& api)> createPlatform;
    const MidiClock* clock = nullptr;
    // Lets time pass. The tool has no window to keep alive, so its paced sends simply wait.
    std::function<void(uint64_t microseconds)> wait;
    // The MIDI API when --midi-api is not given (the editor reads KV5EDIT_MIDI_API).
    std::string defaultApi;
    // While an upload runs, a request to stop (Ctrl+C) ends it with the reset sequence
    // instead of leaving the instrument in the middle of a stream. catchStop(true) starts
    // taking such requests, catchStop(false) gives them back; stopRequested tells whether one
    // came. Either may be empty.
    std::function<void(bool)> catchStop;
    std::function<bool()> stopRequested;
    // Reads at most maxBytes of standard input, for a file given as "-" or /dev/stdin.
    std::function<FileResult(size_t maxBytes, std::vector<uint8_t>& bytes)> readStandardInput;
    // Called before a file is written to standard output (-o -), so that its bytes go out
    // unchanged where the system would translate line ends. May be empty.
    std::function<void()> binaryStandardOutput;
};

// The real MIDI platforms, the steady clock and real waits; SIGINT and SIGTERM are the
// requests to stop.
[[nodiscard]] ToolEnvironment systemEnvironment();

// Runs one command line (the words after the program name). Results go to out, messages to
// err. Returns the process exit code: 0 done, 1 bad input or files, 2 bad usage.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err,
        const ToolEnvironment& environment);
