/*
 * Checks the two steps that turn a firmware type and a preset index into a playable program.
 * getFactoryPreset looks the preset up, fills a FactoryPreset with packed bytes and a name, and
 * reports success; decodeFactoryPreset then unpacks those bytes into a KV5Data. Types 0 to 6 share
 * three banks, so several types give the same preset. Some tests read the raw bytes and others the
 * decoded parameters, which shows which of the two steps broke.
 */
#include "sound/factorybanks.h"

#include "sound/kv5data.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// A fatal assertion leaves this helper but not the calling test, and needs a void return type.
// After a failed lookup the test goes on with the program as it was.
void load(int firmwareType, int index, KV5Data& program)
{
    FactoryPreset preset;
    ASSERT_TRUE(getFactoryPreset(firmwareType, index, preset));
    decodeFactoryPreset(preset, program);
}

TEST(FactoryBanksTest, FirstPresetOfTheFirstBankGivesItsKnownText)
{
    KV5Data program;
    load(0, 0, program);
    const std::string text = program.toText();
    // Groups follow the order of Param: the first, (1,0), is OscillatorMode 0 and the second,
    // (1,3), is Waveform 3.
    EXPECT_EQ(
        text,
        "KV5*(1,0)(1,3)(1,64)(1,0)(1,64)(1,100)(1,0)(1,64)(1,0)(1,0)(1,0)(1,0)(1,0)(1,84)(1,0)"
        "(1,0)(1,40)(1,0)(1,77)(1,50)(1,0)(1,4)(1,60)(1,20)(1,0)(1,64)(1,0)-");
    // 4 header characters, 27 groups with 4 fixed characters each, 39 digits and the end mark: 4 +
    // 108 + 39 + 1 = 152.
    EXPECT_EQ(text.size(), 152u);
}

TEST(FactoryBanksTest, FirmwareTypeChoosesTheBank)
{
    struct Case
    {
        int firmwareType;
        int index;
        uint8_t b12; // tells the banks apart
    };
    const Case cases[] = {
        {0, 5, 0x00},  {1, 5, 0x00},  {4, 5, 0x00}, {5, 5, 0x00}, // first bank
        {2, 5, 0x45},  {3, 5, 0x45},  {3, 1, 0x02}, {3, 2, 0x45}, // second bank: 1 and 5 replaced
        {6, 5, 0x46},  {6, 1, 0x0A},  {6, 2, 0x65}, {6, 8, 0xC1}, // third bank
        {6, 31, 0xBC}, {6, 30, 0x27},
    };
    for (const Case& c : cases) {
        FactoryPreset preset;
        ASSERT_TRUE(getFactoryPreset(c.firmwareType, c.index, preset));
        EXPECT_EQ(preset.byte(12), c.b12) << "type " << c.firmwareType << " preset " << c.index;
    }
}

TEST(FactoryBanksTest, OutOfRangeGivesAZeroPresetAndFalse)
{
    for (const auto& [type, index] : std::map<int, int>{{-1, 0}, {7, 0}, {0, -1}, {0, 32}}) {
        FactoryPreset preset;
        // Start from a filled preset: the zero bytes and the empty name below then prove that a
        // failing call clears old content.
        ASSERT_TRUE(getFactoryPreset(0, 3, preset));
        EXPECT_FALSE(getFactoryPreset(type, index, preset));
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(preset.byte(i), 0);
        }
        EXPECT_TRUE(preset.name.empty());
    }
}

TEST(FactoryBanksTest, EveryPresetDecodesToAFullyKnownProgramWithAName)
{
    for (int type = 0; type < 7; ++type) {
        // The set keeps views after each preset is gone, which relies on the names being stored
        // outside the FactoryPreset object. It is made anew for each type because types that share
        // a bank repeat the names.
        std::set<std::string_view> names;
        for (int index = 0; index < kFactoryPresetCount; ++index) {
            FactoryPreset preset;
            ASSERT_TRUE(getFactoryPreset(type, index, preset));
            EXPECT_FALSE(preset.name.empty());
            names.insert(preset.name);
            KV5Data program;
            decodeFactoryPreset(preset, program);
            EXPECT_TRUE(program.isAllKnown());
            // Needs its own check because isAllKnown leaves this parameter out.
            EXPECT_TRUE(program[Param::Controller3Mode].isKnown());
        }
        EXPECT_EQ(names.size(), static_cast<size_t>(kFactoryPresetCount)) << "type " << type;
    }
}

TEST(FactoryBanksTest, FlagBytesDecodeToTheirParameters)
{
    using V = std::map<Param, int>;
    struct Case
    {
        int firmwareType;
        int index;
        V expected;
    };
    // Bytes are in hex. Waveform is the top two bits of B12: 45 gives 1, BC gives 2, CF gives 3.
    // ModWheelMode and PortamentoTime are the low 7 bits of B14 and B15, so B14 BC gives 3C and
    // B15 C0 gives 40. FilterDcOffset keeps all 8 bits, as the values 255 and 155 show.
    const Case cases[] = {
        // B12 45, B13 01, B14 85, B15 C0
        {3, 5,
         V{{Param::Waveform, 1},
           {Param::DigitalFilterType, 0},
           {Param::Portamento, 0},
           {Param::OscillatorMode, 3},
           {Param::NoteFlags, 0x60},
           {Param::ModWheelMode, 5},
           {Param::PortamentoTime, 0x40},
           {Param::Controller3Mode, 1}}},
        // B12 02, B15 40: dual oscillator, controller 3 "HQF/Normal"
        {2, 1, V{{Param::OscillatorMode, 2}, {Param::Controller3Mode, 2}, {Param::Waveform, 0}}},
        // B9 FF, B12 BC, B13 15, B14 BC, B15 04
        {6, 31,
         V{{Param::FilterDcOffset, 255},
           {Param::Waveform, 2},
           {Param::DigitalFilterType, 2},
           {Param::Portamento, 64},
           {Param::OscillatorMode, 3},
           {Param::AmpModulation, 64},
           {Param::PitchModulation, 64},
           {Param::WaveDcOffset, 0},
           {Param::KeyOffAttack, 0},
           {Param::NoteFlags, 0x60},
           {Param::ModWheelMode, 0x3C},
           {Param::PortamentoTime, 4},
           {Param::Controller3Mode, 0}}},
        // B12 CF, B13 EE, B14 40, B15 78
        {0, 28,
         V{{Param::Waveform, 3},
           {Param::DigitalFilterType, 1},
           {Param::OscillatorMode, 3},
           {Param::Controller3Mode, 2},
           {Param::WaveDcOffset, 64},
           {Param::KeyOffAttack, 64},
           {Param::PwmModulation, 64},
           {Param::AmpModulation, 0},
           {Param::AdsrFilterLink, 64},
           {Param::PitchModulation, 64},
           {Param::FilterModulation, 64},
           {Param::NoteFlags, 0},
           {Param::ModWheelMode, 0x40},
           {Param::PortamentoTime, 0x78}}},
        // B12 99: filter type 1, oscillator mode 0 (bit 0 alone)
        {0, 11,
         V{{Param::DigitalFilterType, 1},
           {Param::OscillatorMode, 0},
           {Param::FilterDcOffset, 0x1B}}},
        {6, 11, V{{Param::FilterDcOffset, 155}}},
        // B12 00: poly
        {1, 1, V{{Param::OscillatorMode, 1}, {Param::Controller3Mode, 0}}},
    };
    for (const Case& c : cases) {
        KV5Data program;
        load(c.firmwareType, c.index, program);
        for (const auto& [param, value] : c.expected) {
            EXPECT_EQ(program[param].value(), value)
                << "type " << c.firmwareType << " preset " << c.index << " param "
                << static_cast<int>(param);
        }
    }
}

} // namespace
