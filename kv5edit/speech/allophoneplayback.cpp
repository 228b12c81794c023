/*
 * Turns a text of hexadecimal codes into a timed list of note messages, then hands that list to a
 * MIDI output. The first function only builds the list and touches no device; the second walks it
 * in order. Even a text without a usable code yields the phrase end and its two gaps.
 */
#include "speech/allophoneplayback.h"

#include "midi/midioutput.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kFullVelocity = 127;
// The firmware takes a quiet note 2 as the end of a phrase.
constexpr int kPhraseEndNote = 2;
constexpr int kPhraseEndVelocity = 1;
constexpr int kNoteCount = 128;
// Long runs of digits stay one number but must not overflow: anything from here on is no note.
constexpr int kTooLarge = 0x10000;

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::vector<PlaybackStep> codesToPlayback(std::string_view codes)
{
    std::vector<PlaybackStep> steps;
    std::array<bool, kNoteCount> sent{};
    int lastNote = -1;
    int number = -1;

    // Runs at every separator, so with no digits pending it does nothing. A number of 128 or more
    // adds no step at all, and the note before it stays held.
    auto endNumber = [&] {
        if (number < 0)
            return;
        if (number < kNoteCount) {
            // The old note ends only here, after its gap; a repeated code therefore gets an off
            // before its second on.
            if (lastNote >= 0)
                steps.push_back(PlaybackStep::message(kNoteOff, lastNote, 0));
            steps.push_back(PlaybackStep::message(kNoteOn, number, kFullVelocity));
            steps.push_back(PlaybackStep::pause(kAllophoneGapMs));
            lastNote = number;
            sent[static_cast<size_t>(number)] = true;
        }
        number = -1;
    };

    for (char c : codes) {
        const int digit = hexDigitValue(c);
        if (digit < 0) {
            endNumber();
            continue;
        }
        // "1F" gives 1, then 1 * 16 + 15 = 31. Capping at each digit keeps the next multiplication
        // within int.
        number = number < 0 ? digit : std::min(number * 16 + digit, kTooLarge);
    }
    // A number that reaches the end of the text has no separator to finish it.
    endNumber();

    if (lastNote >= 0)
        steps.push_back(PlaybackStep::message(kNoteOff, lastNote, 0));
    steps.push_back(PlaybackStep::message(kNoteOn, kPhraseEndNote, kPhraseEndVelocity));
    steps.push_back(PlaybackStep::message(kNoteOff, kPhraseEndNote, 0));
    steps.push_back(PlaybackStep::pause(kPhraseEndGapMs));
    // Every note played is ended once more, after the firmware has had time to finish.
    for (int note = 0; note < kNoteCount; ++note) {
        if (sent[static_cast<size_t>(note)])
            steps.push_back(PlaybackStep::message(kNoteOff, note, 0));
    }
    steps.push_back(PlaybackStep::pause(kPhraseEndGapMs));
    return steps;
}

void playToOutput(const std::vector<PlaybackStep>& steps, MidiOutput& output)
{
    for (const PlaybackStep& step : steps) {
        if (step.isPause)
            output.spokenPause(step.milliseconds);
        else
            output.sendSpokenToOutputs(step.status, step.data1, step.data2);
    }
}
