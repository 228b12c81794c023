// Codes typed or translated on the speech page, as the notes and gaps the instrument gets.
#include "speech/allophoneplayback.h"

#include "midi/midioutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Steps = std::vector<PlaybackStep>;

// Status 0x90 is note on for the first MIDI channel, 0x80 note off.
PlaybackStep on(int note, int velocity = 127)
{
    return PlaybackStep::message(0x90, note, velocity);
}
PlaybackStep off(int note)
{
    return PlaybackStep::message(0x80, note, 0);
}
PlaybackStep gap(int milliseconds)
{
    return PlaybackStep::pause(milliseconds);
}

// The quiet note 2 that ends a phrase, then every played note ended once more.
Steps closing(std::initializer_list<int> playedNotes)
{
    Steps steps{on(2, 1), off(2), gap(100)};
    // The notes are expected in the order given here. The cases list them by rising number and
    // once each, whatever order they were played in.
    for (int note : playedNotes)
        steps.push_back(off(note));
    steps.push_back(gap(100));
    return steps;
}

Steps concat(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 1B is played first, yet the close ends 07 before 1B.
const Steps kHello =
    concat({on(0x1B), gap(10), off(0x1B), on(0x07), gap(10), off(0x07)}, closing({0x07, 0x1B}));

struct Case
{
    const char* name;
    std::string codes;
    Steps expected;
};

class CodesToPlaybackTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(CodesToPlaybackTest, GivesTheNotesGapsAndClosingSequence)
{
    EXPECT_EQ(codesToPlayback(GetParam().codes), GetParam().expected);
}

// Whatever is not a hexadecimal digit separates codes, so "1BxG07" reads as 1B and 07. Without any
// code the closing sequence still comes, with no notes to end again. The 24 digits of F check that
// a number too big for an integer is passed over and does not wrap round to a playable note.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodesToPlaybackTest,
    ::testing::Values(
        Case{"TwoCodes", "1B 07", kHello}, Case{"Commas", "1B,07", kHello},
        Case{"SeveralBlanks", "  1B    07  ", kHello},
        Case{"LineBreaksAndLowerCase", "1b\n07\r\n", kHello},
        Case{"LettersBeyondF", "1BxG07", kHello}, Case{"Empty", "", closing({})},
        Case{"NoDigitsAtAll", " , ; ", closing({})},
        Case{"RepeatedCodeEndedOnceAtTheClose", "05 05",
             concat({on(5), gap(10), off(5), on(5), gap(10), off(5)}, closing({5}))},
        Case{"ManyDigitsAreOneNumber", "0000007F",
             concat({on(0x7F), gap(10), off(0x7F)}, closing({0x7F}))},
        // No note has a number of 0x80 or more: such codes are passed over, the rest play.
        Case{"CodeTooLargeForANote", "80 1B 123 07 FFFFFFFFFFFFFFFFFFFFFFFF", kHello}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// Turns calls back into steps, so that what was played can be compared with the schedule itself.
// Pauses are only noted down, so the test does not wait.
class StepRecorder : public MidiOutput
{
public:
    bool sendToOutputs(int status, int data1, int data2) override
    {
        steps.push_back(PlaybackStep::message(status, data1, data2));
        return true;
    }
    void pause(int milliseconds) override { steps.push_back(PlaybackStep::pause(milliseconds)); }
    Steps steps;
};

TEST(PlayToOutputTest, GapsBecomePausesOfTheScheduleInOrder)
{
    StepRecorder output;
    playToOutput(kHello, output);
    EXPECT_EQ(output.steps, kHello);
}

} // namespace
