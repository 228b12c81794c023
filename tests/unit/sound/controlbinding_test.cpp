/*
 * Checks how ControlBinding keeps a program parameter, the window controls that show it and the
 * MIDI message that carries it in step. SetUp links attack, release and portamento into one chain,
 * and calls on it find their binding by control or by controller number. Slider moves, typed text,
 * checkbox clicks and incoming controllers then store, show and send a value. A parameter can also
 * be unknown, which has its own look and changes what an equal value does.
 */
#include "sound/controlbinding.h"

#include "sound/kv5data.h"
#include "soundfakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kAttack = 17;
constexpr int kRelease = 16;
constexpr int kPortamento = 65;

class ControlBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One fake serves as both text box and slider, so mText and mPosition show the two sides
        // of a binding. Attack is the head of the chain; the others are appended to it.
        mChain = std::make_unique<ControlBinding>(&mOutput, mAttack, mAttack,
                                                  mProgram[Param::AdsrAttack], kAttack);
        mChain->appendSlider(mRelease, mRelease, mProgram[Param::AdsrRelease], kRelease);
        mChain->appendCheck(mPortamento, mProgram[Param::Portamento], kPortamento);
    }

    KV5Data mProgram;
    RecordingOutput mOutput;
    FakeControl mAttack;
    FakeControl mRelease;
    FakeControl mPortamento;
    // Declared last because it works on the program, output and controls above, and so is
    // destroyed before them.
    std::unique_ptr<ControlBinding> mChain;
};

TEST_F(ControlBindingTest, SliderMoveStoresShowsAndSends)
{
    mRelease.mPosition = 90;
    EXPECT_TRUE(mChain->onSliderMoved(mRelease));
    EXPECT_EQ(mProgram[Param::AdsrRelease].value(), 90);
    EXPECT_TRUE(mProgram[Param::AdsrRelease].isKnown());
    EXPECT_EQ(mRelease.mText, "90");
    // 0xB0 is the MIDI control change status for the first channel.
    EXPECT_EQ(mOutput.sent, (std::vector<SentMessage>{{0xB0, kRelease, 90}}));

    // The same position again sends nothing.
    EXPECT_TRUE(mChain->onSliderMoved(mRelease));
    EXPECT_EQ(mOutput.sent.size(), 1u);

    FakeControl stranger;
    // The result tells whether the slider belongs to the chain, not whether something was sent.
    EXPECT_FALSE(mChain->onSliderMoved(stranger));
}

TEST_F(ControlBindingTest, SliderAtTheHeldValueOfAnUnknownParameterMakesItKnownSilently)
{
    mProgram[Param::AdsrAttack].set(40);
    mProgram[Param::AdsrAttack].clear(); // unknown, holds 0
    mAttack.mPosition = 0;
    // Position 0 equals the held 0, so no message is due, but the move still settles the value and
    // the parameter becomes known.
    EXPECT_TRUE(mChain->onSliderMoved(mAttack));
    EXPECT_TRUE(mProgram[Param::AdsrAttack].isKnown());
    EXPECT_EQ(mAttack.mText, "0");
    EXPECT_TRUE(mOutput.sent.empty());
}

TEST_F(ControlBindingTest, SliderOutsideTheRangeIsPutBack)
{
    mAttack.mPosition = 200;
    EXPECT_TRUE(mChain->onSliderMoved(mAttack));
    // 64 is the slider's place for an unknown parameter. With a known one the slider goes back to
    // the held value, 12 in the next step.
    EXPECT_EQ(mAttack.mPosition, 64);
    mProgram[Param::AdsrAttack].set(12);
    mAttack.mPosition = 128;
    mChain->onSliderMoved(mAttack);
    EXPECT_EQ(mAttack.mPosition, 12);
    EXPECT_EQ(mProgram[Param::AdsrAttack].value(), 12);
    EXPECT_TRUE(mOutput.sent.empty());
}

TEST_F(ControlBindingTest, UpdateControlsShowsValuesOrTheUnknownLook)
{
    mProgram[Param::AdsrAttack].set(33);
    mProgram[Param::Portamento].set(64);
    mChain->updateControls();
    EXPECT_EQ(mAttack.mText, "33");
    EXPECT_EQ(mAttack.mPosition, 33);
    EXPECT_EQ(mRelease.mText, "???");
    EXPECT_EQ(mRelease.mPosition, 64);
    EXPECT_TRUE(mPortamento.mChecked);
    EXPECT_FALSE(mPortamento.mHighlight);

    // Forgetting one controller updates its own control at once and leaves attack known.
    mChain->forget(kPortamento);
    EXPECT_FALSE(mProgram[Param::Portamento].isKnown());
    EXPECT_FALSE(mPortamento.mChecked);
    EXPECT_TRUE(mPortamento.mHighlight);
    EXPECT_TRUE(mProgram[Param::AdsrAttack].isKnown());
}

TEST_F(ControlBindingTest, TypedTextIsLimitedAndSentWhenChanged)
{
    struct Case
    {
        const char* typed;
        bool knownBefore;
        int expectedValue; // -1: stays unknown
        bool sent;
        const char* shown;
    };
    const Case cases[] = {
        {"-5", true, 0, true, "0"},
        {"300", true, 127, true, "127"},
        {"abc", true, 0, true, "0"},
        {"  +42xyz", true, 42, true, "42"},
        {"99999999999999999999", true, 127, true, "127"},
        {"50", true, 50, false, "50"},
        {"???", false, -1, false, "???"},
        {"???", true, 0, true, "0"},
        {"", false, 0, false,
         "0"}, // the unknown value after clear is 0: becomes known, nothing sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        mProgram[Param::AdsrAttack].set(50);
        if (!c.knownBefore) {
            // Clearing also drops the held 50 to 0, which is why empty text then matches and sends
            // nothing.
            mProgram[Param::AdsrAttack].clear();
        }
        mOutput.sent.clear();
        mAttack.mText = c.typed;

        mChain->onTextCommitted(kAttack);
        const ParamValue& p = mProgram[Param::AdsrAttack];
        if (c.expectedValue < 0) {
            EXPECT_FALSE(p.isKnown());
        } else {
            EXPECT_TRUE(p.isKnown());
            EXPECT_EQ(p.value(), c.expectedValue);
            EXPECT_EQ(mAttack.mPosition, c.expectedValue);
        }
        EXPECT_EQ(mAttack.mText, c.shown);
        EXPECT_EQ(mOutput.sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(mOutput.sent[0], (SentMessage{0xB0, kAttack, c.expectedValue}));
        }
    }
}

TEST_F(ControlBindingTest, IncomingControllerIsSentOnOnlyWhenItChangesTheValue)
{
    struct Case
    {
        const char* what;
        int controller;
        int value;
        bool known; // state of AdsrRelease before
        int stored; // its value before
        // Whether a binding has this controller number, independent of sent.
        bool taken;
        bool sent;
        bool knownAfter;
        int valueAfter;
        const char* shown; // text box afterwards ("" when left alone)
    };
    // A value of 200 is taken but neither stored nor sent; it only updates the controls, so the
    // box shows the held 10. An equal value on a known parameter does not even do that.
    const Case cases[] = {
        {"changed value is stored and sent", kRelease, 20, true, 10, true, true, true, 20, "20"},
        {"equal value of a known parameter is not sent", kRelease, 10, true, 10, true, false, true,
         10, ""},
        {"equal value of an unknown parameter makes it known", kRelease, 0, false, 0, true, false,
         true, 0, "0"},
        {"a value above 127 only shows the controls", kRelease, 200, true, 10, true, false, true,
         10, "10"},
        {"a value above 127 leaves an unknown parameter unknown", kRelease, 200, false, 0, true,
         false, false, 0, "???"},
        {"a controller without binding is not taken", 99, 20, true, 10, false, false, true, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mProgram[Param::AdsrRelease].set(static_cast<uint8_t>(c.stored == 0 ? 1 : c.stored));
        mProgram[Param::AdsrRelease].set(static_cast<uint8_t>(c.stored));
        if (!c.known) {
            mProgram[Param::AdsrRelease].clear();
        }
        mOutput.sent.clear();
        // Emptied so that "" afterwards proves the box was not written.
        mRelease.mText.clear();

        EXPECT_EQ(mChain->applyController(c.controller, c.value), c.taken);
        EXPECT_EQ(mProgram[Param::AdsrRelease].isKnown(), c.knownAfter);
        EXPECT_EQ(mProgram[Param::AdsrRelease].value(), c.valueAfter);
        EXPECT_EQ(mOutput.sent.size(), c.sent ? 1u : 0u);
        EXPECT_EQ(mRelease.mText, c.shown);
    }
}

TEST_F(ControlBindingTest, CheckClickStoresSixtyFourOrZeroAndDropsTheUnknownLook)
{
    mChain->updateControls();
    ASSERT_TRUE(mPortamento.mHighlight);
    // The box is toggled before the handler runs, because the handler takes the new value from its
    // state.
    mPortamento.mChecked = true;
    mChain->onCheckClicked(kPortamento);
    EXPECT_EQ(mProgram[Param::Portamento].value(), 64);
    EXPECT_TRUE(mPortamento.mChecked);
    EXPECT_FALSE(mPortamento.mHighlight);
    mPortamento.mChecked = false;
    mChain->onCheckClicked(kPortamento);
    mChain->onCheckClicked(kPortamento); // unchanged: not sent again
    EXPECT_EQ(mProgram[Param::Portamento].value(), 0);
    EXPECT_EQ(mOutput.sent,
              (std::vector<SentMessage>{{0xB0, kPortamento, 64}, {0xB0, kPortamento, 0}}));
}

TEST_F(ControlBindingTest, ForgetAndRefreshAllReachEveryBinding)
{
    mProgram[Param::AdsrAttack].set(1);
    mProgram[Param::AdsrRelease].set(2);
    mProgram[Param::Portamento].set(64);
    mChain->forget(ControlBinding::kAll);
    EXPECT_FALSE(mProgram.isAnyKnown());
    EXPECT_EQ(mAttack.mText, "???");
    EXPECT_EQ(mRelease.mText, "???");

    // Refresh makes the parameters known at their held value, 0 after forgetting, and shows them
    // without sending.
    mChain->refresh(ControlBinding::kAll);
    EXPECT_TRUE(mProgram[Param::AdsrAttack].isKnown());
    EXPECT_TRUE(mProgram[Param::Portamento].isKnown());
    EXPECT_EQ(mAttack.mText, "0");
    EXPECT_EQ(mRelease.mText, "0");
    EXPECT_TRUE(mOutput.sent.empty());
}

TEST_F(ControlBindingTest, CopyFromSendsEvenWhenUnchangedAndSkipsUnknownSources)
{
    KV5Data source;
    // An unknown source is skipped: it sends nothing and leaves the target unknown.
    mChain->copyFrom(source[Param::AdsrRelease], kRelease);
    EXPECT_TRUE(mOutput.sent.empty());
    EXPECT_FALSE(mProgram[Param::AdsrRelease].isKnown());

    source[Param::AdsrRelease].set(70);
    mChain->copyFrom(source[Param::AdsrRelease], kRelease);
    // Unlike a slider move, a copy sends the same 70 a second time.
    mChain->copyFrom(source[Param::AdsrRelease], kRelease);
    EXPECT_EQ(mProgram[Param::AdsrRelease].value(), 70);
    EXPECT_EQ(mRelease.mText, "70");
    EXPECT_EQ(mOutput.sent, (std::vector<SentMessage>{{0xB0, kRelease, 70}, {0xB0, kRelease, 70}}));
}

TEST(ControlBindingWithoutOutputTest, ChangesTheProgramButSendsNothing)
{
    KV5Data program;
    FakeControl attack;
    FakeControl portamento;
    // A null output is allowed: parameters still change, and only the sending is left out.
    ControlBinding chain(nullptr, attack, attack, program[Param::AdsrAttack], kAttack);
    chain.appendCheck(portamento, program[Param::Portamento], kPortamento);
    attack.mPosition = 5;
    EXPECT_TRUE(chain.onSliderMoved(attack));
    EXPECT_TRUE(chain.applyController(kAttack, 9));
    portamento.mChecked = true;
    chain.onCheckClicked(kPortamento);
    EXPECT_EQ(program[Param::AdsrAttack].value(), 9);
    EXPECT_EQ(program[Param::Portamento].value(), 64);
}

} // namespace
