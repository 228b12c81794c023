/*
 * Pins the rules that tie program parameters to MIDI controllers. A table gives each parameter its
 * outgoing controller, the other numbers accepted on input and a start value, which setStartValues
 * writes into a program. Around it stand small conversions: alternative numbers to primary ones,
 * waveform and filter type to controller values, and the oscillator mode to a sequence of
 * messages. The last test covers storing an incoming mod wheel mode, where the result tells
 * whether the value is new.
 */
#include "sound/kv5controllers.h"

#include "soundfakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Row
{
    Param param;
    // kNoController marks a parameter that has no single outgoing number: the oscillator mode goes
    // out as a sequence from sendOscillatorMode.
    int controller;
    // Compared in order. A number may stand in more than one row: 10 is accepted for both Pwm1 and
    // Pwm2.
    std::vector<int> alsoOnInput;
    int start;
};

TEST(KV5ControllersTest, TableHoldsEveryParameterInOrder)
{
    const std::vector<Row> rows = {
        {Param::OscillatorMode, kNoController, {26, 27, 77, 78, 126, 127}, 1},
        {Param::Waveform, 24, {75}, 0},
        {Param::NoteFlags, 89, {}, 0x40},
        {Param::Portamento, 65, {}, 64},
        {Param::PortamentoTime, 5, {}, 0},
        {Param::OutVolume, 7, {}, kUnknownStart},
        {Param::AdsrFilterLink, 29, {80}, 64},
        {Param::KeyOffAttack, 30, {81}, 0},
        {Param::WaveDcOffset, 83, {}, 0},
        {Param::PwmModulation, 85, {}, 0},
        {Param::PitchModulation, 86, {}, 0},
        {Param::FilterModulation, 87, {}, 64},
        {Param::AmpModulation, 88, {}, 0},
        {Param::PreFilterVolume, 20, {92}, kUnknownStart},
        {Param::FilterDcOffset, 22, {94}, kUnknownStart},
        {Param::Pwm1, 25, {76, 10}, kUnknownStart},
        {Param::Pwm2, 23, {95, 10}, kUnknownStart},
        {Param::AdsrAttack, 17, {73}, kUnknownStart},
        {Param::AdsrDecay, 19, {91}, kUnknownStart},
        {Param::AdsrSustain, 21, {93}, kUnknownStart},
        {Param::AdsrRelease, 16, {72}, kUnknownStart},
        {Param::DigitalCutoff, 18, {74}, kUnknownStart},
        {Param::Resonance, 15, {71}, kUnknownStart},
        {Param::AnalogCutoff, 14, {70}, kUnknownStart},
        {Param::DigitalFilterType, 28, {79}, 0},
        {Param::ModWheelMode, 31, {82}, 0},
        {Param::Controller3Mode, 3, {}, kUnknownStart},
    };
    // Fatal, because the loop indexes the table by the number of rows here and would read past the
    // end of a shorter one.
    ASSERT_EQ(paramTable().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const ParamInfo& info = paramTable()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(info.param, rows[i].param);
        // The value of a Param is also its row index, so a row can be found without a search.
        EXPECT_EQ(static_cast<int>(info.param), static_cast<int>(i));
        EXPECT_EQ(info.controller, rows[i].controller);
        // Begin and end come from two calls, so alsoOnInput() must refer to the same stored
        // numbers both times and not build a new container.
        EXPECT_EQ(std::vector<int>(info.alsoOnInput().begin(), info.alsoOnInput().end()),
                  rows[i].alsoOnInput);
        EXPECT_EQ(info.start, rows[i].start);
    }
}

TEST(KV5ControllersTest, StartValuesMakeAllKnownExceptTheUnknownRows)
{
    KV5Data program;
    setStartValues(program);
    EXPECT_EQ(program[Param::OscillatorMode].value(), 1);
    EXPECT_EQ(program[Param::NoteFlags].value(), 0x40);
    EXPECT_FALSE(program[Param::OutVolume].isKnown());
    EXPECT_FALSE(program[Param::Controller3Mode].isKnown());
    // False because of rows such as OutVolume; an unknown Controller3Mode alone would not make it
    // so.
    EXPECT_FALSE(program.isAllKnown());
}

TEST(KV5ControllersTest, AlternativeNumbersMapToTheirPrimary)
{
    // 69, 83, 90 and 96 lie just outside the mapped ranges 70 to 82 and 91 to 95 and stay as they
    // are. So do 17, already a primary number, and 10, which belongs to two parameters.
    const std::pair<int, int> cases[] = {
        {70, 14}, {71, 15}, {72, 16}, {73, 17}, {74, 18}, {75, 24}, {76, 25}, {77, 26},
        {78, 27}, {79, 28}, {80, 29}, {81, 30}, {82, 31}, {91, 19}, {92, 20}, {93, 21},
        {94, 22}, {95, 23}, {69, 69}, {83, 83}, {90, 90}, {96, 96}, {10, 10}, {17, 17},
    };
    for (const auto& [in, primary] : cases) {
        EXPECT_EQ(primaryController(in), primary) << in;
    }
}

TEST(KV5ControllersTest, WaveformGoesOutTimes32)
{
    EXPECT_EQ(waveformToController(0), 0);
    EXPECT_EQ(waveformToController(1), 32);
    EXPECT_EQ(waveformToController(2), 64);
    EXPECT_EQ(waveformToController(3), 96);
}

TEST(KV5ControllersTest, FilterTypeMapsBothWays)
{
    // Types outside 0 to 2 fall back to 0, among them 255, the value of a parameter that was never
    // set.
    const std::pair<int, int> out[] = {{0, 0}, {1, 64}, {2, 96}, {3, 0}, {-1, 0}, {255, 0}};
    for (const auto& [type, value] : out) {
        EXPECT_EQ(filterTypeToController(type), value) << type;
    }
    // The pairs sit on both sides of the limits: 0 to 63 is type 0, 64 to 95 type 1, 96 to 127
    // type 2.
    const std::pair<int, int> in[] = {{0, 0},  {63, 0}, {64, 1},  {70, 1},
                                      {95, 1}, {96, 2}, {100, 2}, {127, 2}};
    for (const auto& [value, type] : in) {
        EXPECT_EQ(controllerToFilterType(value), type) << value;
    }
    for (int type = 0; type < 3; ++type) {
        EXPECT_EQ(controllerToFilterType(filterTypeToController(type)), type);
    }
}

TEST(KV5ControllersTest, OscillatorModeSendsItsSequence)
{
    // Order matters: a switch that must be off is cleared before the message that selects the
    // mode. Mode 2 first sends 0 on 27, then 64 on 26. Values outside 0 to 3 send nothing.
    const std::vector<std::vector<SentMessage>> expected = {
        {{0xB0, 26, 0}, {0xB0, 27, 0}, {0xB0, 126, 64}},
        {{0xB0, 26, 0}, {0xB0, 27, 0}, {0xB0, 127, 64}},
        {{0xB0, 27, 0}, {0xB0, 26, 64}},
        {{0xB0, 26, 0}, {0xB0, 27, 64}},
        {},
        {},
    };
    const int modes[] = {0, 1, 2, 3, 4, 255};
    for (size_t i = 0; i < expected.size(); ++i) {
        RecordingOutput out;
        sendOscillatorMode(out, modes[i]);
        EXPECT_EQ(out.sent, expected[i]) << "mode " << modes[i];
    }
}

TEST(KV5ControllersTest, ModWheelModeIsSentOnlyWhenItChanges)
{
    // A user program makes the mode unknown with the value 0; a fresh program has never had one.
    enum class Start { Fresh, Cleared, Known05 };
    struct Case
    {
        const char* what;
        Start start;
        int incoming;
        ModWheelModeChange change;
        int value;
    };
    // The incoming value is cut to 7 bits before it is compared, so 0x85 equals a stored 0x05. The
    // stored value is not cut: a mode that was never set holds 255, whose low 7 bits are 0x7F, yet
    // an incoming 0x7F counts as a change.
    const Case cases[] = {
        {"unknown, its own value: becomes known, nothing sent", Start::Cleared, 0x00,
         ModWheelModeChange::BecameKnown, 0x00},
        {"unknown, its own low 7 bits", Start::Cleared, 0x80, ModWheelModeChange::BecameKnown,
         0x00},
        {"unknown, another value", Start::Cleared, 0x06, ModWheelModeChange::Changed, 0x06},
        {"never set", Start::Fresh, 0x7F, ModWheelModeChange::Changed, 0x7F},
        {"known, the same value", Start::Known05, 0x05, ModWheelModeChange::None, 0x05},
        {"known, the same low 7 bits", Start::Known05, 0x85, ModWheelModeChange::None, 0x05},
        {"known, another value", Start::Known05, 0x40, ModWheelModeChange::Changed, 0x40},
    };
    for (const Case& c : cases) {
        KV5Data program;
        program.initialize(nullptr);
        ParamValue& mode = program[Param::ModWheelMode];
        if (c.start != Start::Fresh)
            (void)mode.set(0x05);
        // Clearing gives 0 only because the mode was made known just above; a fresh one would keep
        // 255.
        if (c.start == Start::Cleared)
            mode.clear();
        EXPECT_EQ(storeModWheelMode(mode, c.incoming), c.change) << c.what;
        EXPECT_TRUE(mode.isKnown()) << c.what;
        EXPECT_EQ(mode.value(), c.value) << c.what;
    }
}

} // namespace
