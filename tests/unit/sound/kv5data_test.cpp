/*
 * Pins the state rules of KV5Data, where each parameter holds a byte and a flag that says whether
 * the byte is known. set() and clear() change a parameter, mark the program as modified and notify
 * its listener; the program also reports when the state "all known" flips. Further tests cover
 * assignment between programs and the detection of drum mode. Tests that measure notifications
 * empty the recorded list after their preparation, since the preparing calls are recorded too.
 */
#include "sound/kv5data.h"

#include "soundfakes.h"

#include <gtest/gtest.h>

namespace {

using N = Notification;

class KV5DataTest : public ::testing::Test
{
protected:
    void SetUp() override { mProgram.initialize(&mListener); }

    void setAllButController3(uint8_t v)
    {
        for (int i = 0; i < kParamCount; ++i) {
            if (static_cast<Param>(i) != Param::Controller3Mode) {
                mProgram[static_cast<Param>(i)].set(v);
            }
        }
    }
    int knownReports(bool known) const
    {
        int n = 0;
        for (const N& h : mListener.heard) {
            // Known reports carry the program as their source, while Value reports carry the
            // single parameter.
            n += h.kind == N::Known && h.source == &mProgram && h.known == known;
        }
        return n;
    }

    // Declared before the program so that it is destroyed after it; the program keeps a pointer to
    // it.
    RecordingListener mListener;
    KV5Data mProgram;
};

TEST_F(KV5DataTest, InitializeLeavesEveryParameterUnknownAt255)
{
    for (int i = 0; i < kParamCount; ++i) {
        EXPECT_FALSE(mProgram[static_cast<Param>(i)].isKnown());
        // 255 marks a parameter that was never set, while clearing a known one leaves 0.
        EXPECT_EQ(mProgram[static_cast<Param>(i)].value(), 255);
    }
    EXPECT_FALSE(mProgram.isModified());
    EXPECT_FALSE(mProgram.isAnyKnown());
    EXPECT_TRUE(mListener.heard.empty());
}

TEST_F(KV5DataTest, SetReportsChangeAndNotifiesByKnownState)
{
    struct Case
    {
        const char* what;
        bool knownBefore;
        uint8_t before;
        uint8_t v;
        bool result;
        bool notifiesValue;
    };
    const Case cases[] = {
        {"unknown, same value: becomes known, notifies, result false", false, 255, 255, false,
         true},
        {"unknown, other value", false, 255, 10, true, true},
        {"known, same value: silent", true, 10, 10, false, false},
        {"known, other value", true, 10, 11, true, true},
        {"above 127 is kept as it is", true, 10, 200, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mProgram.initialize(&mListener);
        ParamValue& p = mProgram[Param::AdsrAttack];
        if (c.knownBefore) {
            p.set(c.before);
        }
        // The preparing set() has marked the program and may have notified, so both traces are
        // wiped before the call under test.
        mProgram.clearModified();
        mListener.heard.clear();

        EXPECT_EQ(p.set(c.v), c.result);
        EXPECT_TRUE(p.isKnown());
        EXPECT_EQ(p.value(), c.v);
        EXPECT_EQ(mProgram.isModified(), c.notifiesValue);
        std::vector<N> expected;
        if (c.notifiesValue) {
            expected.push_back({N::Value, &p, false});
        }
        // The whole list is compared, so a stray Known report would fail as well. None is due,
        // because the other parameters stay unknown.
        EXPECT_EQ(mListener.heard, expected);
    }
}

TEST_F(KV5DataTest, ClearMakesKnownParameterUnknownAtZeroAndLeavesUnknownAlone)
{
    ParamValue& p = mProgram[Param::Resonance];
    p.clear();
    EXPECT_EQ(p.value(), 255);
    EXPECT_FALSE(mProgram.isModified());

    p.set(90);
    mProgram.clearModified();
    p.clear();
    EXPECT_FALSE(p.isKnown());
    EXPECT_EQ(p.value(), 0);
    EXPECT_TRUE(mProgram.isModified());
}

TEST_F(KV5DataTest, AllKnownIgnoresController3ModeAndIsReportedOnlyWhenItFlips)
{
    setAllButController3(1);
    EXPECT_TRUE(mProgram.isAllKnown());
    EXPECT_FALSE(mProgram[Param::Controller3Mode].isKnown());
    // 26 calls to set() give one report, at the last of them, when the state flips.
    EXPECT_EQ(knownReports(true), 1);

    mProgram[Param::Controller3Mode].set(1);
    mProgram[Param::Controller3Mode].clear();
    // Clearing Pwm1 flips the state to false and is reported; clearing Pwm2 finds it false already
    // and stays silent.
    mProgram[Param::Pwm1].clear();
    mProgram[Param::Pwm2].clear();
    EXPECT_EQ(knownReports(true), 1);
    EXPECT_EQ(knownReports(false), 1);

    // Pwm2 is still unknown after this call, so the second report of true comes with the next one.
    mProgram[Param::Pwm1].set(0);
    mProgram[Param::Pwm2].set(0);
    EXPECT_EQ(knownReports(true), 2);

    // Never the same flag twice in a row.
    bool last = false;
    bool first = true;
    for (const N& h : mListener.heard) {
        if (h.kind == N::Known) {
            EXPECT_TRUE(first || h.known != last);
            last = h.known;
            first = false;
        }
    }
}

TEST_F(KV5DataTest, AnyKnownIgnoresController3Mode)
{
    mProgram[Param::Controller3Mode].set(0);
    EXPECT_FALSE(mProgram.isAnyKnown());
    // ModWheelMode stands directly before Controller3Mode, so a scan that stopped one parameter
    // too early would miss it.
    mProgram[Param::ModWheelMode].set(0);
    EXPECT_TRUE(mProgram.isAnyKnown());
}

TEST_F(KV5DataTest, AssignmentCopiesStateWithoutNotifyingAndKeepsListener)
{
    KV5Data source;
    source[Param::Waveform].set(2);
    source[Param::Pwm1].set(7);
    source[Param::Pwm1].clear();
    mListener.heard.clear();

    // Values and known flags are copied, but not the ties to a program and a listener. Otherwise
    // later changes would be reported to the source, which has no listener.
    mProgram = source;
    EXPECT_TRUE(mListener.heard.empty());
    EXPECT_TRUE(mProgram.isModified());
    EXPECT_TRUE(mProgram[Param::Waveform].isKnown());
    EXPECT_EQ(mProgram[Param::Waveform].value(), 2);
    EXPECT_FALSE(mProgram[Param::Pwm1].isKnown());
    EXPECT_EQ(mProgram[Param::Pwm1].value(), 0);

    // The copied parameters still report to this program and its listener.
    mProgram[Param::Waveform].set(3);
    ASSERT_EQ(mListener.heard.size(), 1u);
    EXPECT_EQ(mListener.heard[0].source, &mProgram[Param::Waveform]);
}

TEST_F(KV5DataTest, AssignedAllKnownFlagDecidesTheNextReport)
{
    KV5Data full;
    for (int i = 0; i < kParamCount; ++i) {
        full[static_cast<Param>(i)].set(0);
    }
    // The all-known state has to come along with the values. If it stayed false here, the clear()
    // below would see no flip and report nothing.
    mProgram = full;
    mProgram[Param::Pwm1].clear();
    EXPECT_EQ(knownReports(false), 1);
}

TEST(KV5DataDrumModeTest, OnlyDrumFirmwareWithWaveform0AndOddController3Mode)
{
    struct Case
    {
        int firmwareType;
        int waveform;    // -1: unknown
        int controller3; // -1: unknown
        bool drum;
    };
    // Types 1 to 3 with a known waveform 0 and an odd controller 3 mode qualify, so 1 and 3 do and
    // 0 and 2 do not. The case with an unknown controller 3 mode needs the known flag: the
    // parameter holds 255, which is odd.
    const Case cases[] = {
        {1, 0, 1, true},   {2, 0, 3, true},   {3, 0, 1, true},   {0, 0, 1, false}, {4, 0, 1, false},
        {5, 0, 3, false},  {6, 0, 1, false},  {1, 1, 1, false},  {1, 0, 0, false}, {1, 0, 2, false},
        {1, -1, 1, false}, {1, 0, -1, false}, {-1, 0, 1, false}, {7, 0, 1, false},
    };
    for (const Case& c : cases) {
        KV5Data program;
        if (c.waveform >= 0) {
            program[Param::Waveform].set(static_cast<uint8_t>(c.waveform));
        }
        if (c.controller3 >= 0) {
            program[Param::Controller3Mode].set(static_cast<uint8_t>(c.controller3));
        }
        EXPECT_EQ(program.isDrumMode(c.firmwareType), c.drum)
            << "type " << c.firmwareType << " waveform " << c.waveform << " c3 " << c.controller3;
    }
}

TEST(KV5DataDrumModeTest, UnknownWaveformHolding0IsNotDrumMode)
{
    // A waveform that was never set holds 255 and fails on its value alone. A cleared one holds 0,
    // so here the known flag must decide.
    KV5Data program;
    program[Param::Waveform].set(0);
    program[Param::Waveform].clear(); // unknown, value 0
    program[Param::Controller3Mode].set(1);
    EXPECT_FALSE(program.isDrumMode(1));
}

} // namespace
