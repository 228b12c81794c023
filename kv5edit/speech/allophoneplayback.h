#pragma once
// How the speech firmware is played: each allophone code is a note, held until the next one
// starts, with a short gap after each so the instrument can speak it; a quiet note 2 then
// tells the firmware the phrase is over, and every note that was played is ended.
#include <string_view>
#include <vector>

class MidiOutput;

// One step of a playback: a channel message, or a gap in the output schedule.
struct PlaybackStep
{
    bool isPause = false;
    int status = 0;
    int data1 = 0;
    int data2 = 0;
    int milliseconds = 0;

    [[nodiscard]] static constexpr PlaybackStep message(int status, int data1, int data2)
    {
        return PlaybackStep{false, status, data1, data2, 0};
    }
    [[nodiscard]] static constexpr PlaybackStep pause(int milliseconds)
    {
        return PlaybackStep{true, 0, 0, 0, milliseconds};
    }
    bool operator==(const PlaybackStep&) const = default;
};

inline constexpr int kAllophoneGapMs = 10;
inline constexpr int kPhraseEndGapMs = 100;

// Reads codes as hexadecimal numbers separated by anything that is not a hexadecimal digit
// (blanks, commas, line breaks) and gives the messages and gaps that speak them. A number of
// 0x80 or more is no note: it is skipped, as a message without its data bytes would corrupt
// what the instrument reads.
[[nodiscard]] std::vector<PlaybackStep> codesToPlayback(std::string_view codes);

// Hands the steps to the output in order as spoken ones; the gaps become pauses of its
// schedule. All notes off drops what of them still waits.
void playToOutput(const std::vector<PlaybackStep>& steps, MidiOutput& output);
