// The paced firmware upload over the device manager and a virtual platform, with a fake clock.
#include "../midi/midifixtures.h"

#include "firmware/firmwarestream.h"
#include "firmware/firmwareupload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kTickMicroseconds = 20'000;

struct UploadRig
{
    explicit UploadRig(bool withOutput2 = true)
    {
        midi.storeNames("Keys", "", "KV5", withOutput2 ? "Synth B" : "");
        midi.start();
        upload = std::make_unique<FirmwareUpload>(*midi.manager);
        upload->setSoundPage(&midi.soundPage);
        upload->setCaptionSink([this](const std::string& caption) { captions.push_back(caption); });
        midi.platform.clearSent();
        midi.soundPage.mCalls.clear();
    }

    // One tick of the window's timer: the manager's pump first, as the window's own timer.
    void tick()
    {
        midi.clock.advanceMicroseconds(kTickMicroseconds);
        midi.pump();
        upload->uploadTick(midi.clock.nowMicroseconds());
    }
    // Ticks until the result is shown (and a little more, bounded).
    void runToEnd(int maxTicks = 20000)
    {
        for (int i = 0; i < maxTicks && upload->isActive(); ++i) {
            tick();
        }
    }
    std::vector<VirtualMidiPlatform::Sent> longPieces() const
    {
        std::vector<VirtualMidiPlatform::Sent> pieces;
        for (const auto& sent : midi.platform.sent()) {
            if (sent.isLong) {
                pieces.push_back(sent);
            }
        }
        return pieces;
    }

    MidiRig midi;
    std::unique_ptr<FirmwareUpload> upload;
    std::vector<std::string> captions;
};

Bytes makeStream(int length)
{
    Bytes stream(static_cast<size_t>(length));
    for (size_t i = 0; i < stream.size(); ++i) {
        stream[i] = static_cast<uint8_t>(i % 0x80);
    }
    stream.front() = 0xF0;
    stream.back() = 0xF7;
    return stream;
}

} // namespace

TEST(FirmwareUploadTest, SendsTheWholeStreamInPiecesOnOutput1AndTheEndSequenceOnBoth)
{
    UploadRig rig;
    const Bytes stream = makeStream(1000);
    ASSERT_TRUE(rig.upload->start(stream, false, kSpeedNormal, rig.midi.clock.nowMicroseconds()));
    rig.runToEnd();

    const auto pieces = rig.longPieces();
    ASSERT_EQ(pieces.size(), 4u);
    Bytes joined;
    for (const auto& piece : pieces) {
        EXPECT_EQ(piece.device, "KV5");
        EXPECT_LE(piece.bytes.size(), 256u);
        joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
    }
    EXPECT_EQ(joined, stream);

    // Output 1: reset, stream, then reset, program 0 and the sound page's program.
    Bytes expected{0xFF};
    expected.insert(expected.end(), stream.begin(), stream.end());
    expected.insert(expected.end(), {0xFF, 0xC0, 0x00});
    EXPECT_EQ(rig.midi.platform.sentBytes("KV5"), expected);
    EXPECT_EQ(rig.midi.platform.sentBytes("Synth B"), (Bytes{0xFF, 0xC0, 0x00}));
    EXPECT_EQ(rig.midi.soundPage.mCalls, (std::vector<std::string>{"forget", "select 7"}));
    EXPECT_FALSE(rig.midi.manager->isUpdateActive());
    ASSERT_GE(rig.captions.size(), 2u);
    EXPECT_EQ(rig.captions.back(), "Update Firmware - Success");
    EXPECT_EQ(rig.captions[rig.captions.size() - 2], "updated 1000 of 1000");
}

TEST(FirmwareUploadTest, NoResetBeforeTheStreamWhenDisabledButAlwaysAtTheEnd)
{
    for (const bool noReset : {false, true}) {
        UploadRig rig(false);
        ASSERT_TRUE(rig.upload->start(makeStream(300), noReset, kSpeedFast,
                                      rig.midi.clock.nowMicroseconds()));
        rig.runToEnd();
        const Bytes out = rig.midi.platform.sentBytes("KV5");
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front() == 0xFF, !noReset) << "noReset " << noReset;
        EXPECT_EQ(std::count(out.begin(), out.end(), uint8_t{0xFF}), noReset ? 1 : 2);
    }
}

TEST(FirmwareUploadTest, PiecesWaitForTheWireAndTheSpeedModesTicks)
{
    struct Case
    {
        int mode;
        int extraTicks;
    };
    for (const Case c : {Case{kSpeedFast, 0}, Case{kSpeedNormal, 2}, Case{kSpeedSafe, 6}}) {
        UploadRig rig;
        ASSERT_TRUE(
            rig.upload->start(makeStream(256 * 4), true, c.mode, rig.midi.clock.nowMicroseconds()));
        rig.runToEnd();
        const auto pieces = rig.longPieces();
        ASSERT_EQ(pieces.size(), 4u);
        for (size_t i = 1; i < pieces.size(); ++i) {
            const uint64_t wireDone = pieces[i - 1].microseconds + 256 * 320;
            const uint64_t gap = pieces[i].microseconds - wireDone;
            // Done at the first pump past the wire time, then the mode's ticks, then one.
            EXPECT_GE(gap, static_cast<uint64_t>(c.extraTicks) * kTickMicroseconds)
                << "mode " << c.mode;
            EXPECT_LT(gap, static_cast<uint64_t>(c.extraTicks + 2) * kTickMicroseconds)
                << "mode " << c.mode;
        }
    }
}

TEST(FirmwareUploadTest, NothingElseReachesTheOutputsWhileTheStreamGoesOut)
{
    UploadRig rig;
    // A gap queued before the upload holds a program change behind it.
    rig.midi.manager->pause(50);
    rig.midi.manager->sendToOutputs(0xC0, 5, 0xFD);
    ASSERT_TRUE(
        rig.upload->start(makeStream(600), true, kSpeedFast, rig.midi.clock.nowMicroseconds()));
    bool sawPiece = false;
    while (rig.upload->isActive()) {
        rig.tick();
        if (!rig.midi.manager->isUpdateActive()) {
            break;
        }
        EXPECT_FALSE(rig.midi.manager->sendToOutputs(0xB0, 1, 64));
        rig.midi.platform.inject("Keys", {0x90, 60, 100});
        if (!rig.longPieces().empty() && rig.midi.manager->isUpdateActive()) {
            sawPiece = true;
            for (const auto& sent : rig.midi.platform.sent()) {
                EXPECT_TRUE(sent.isLong) << "short message during the stream";
            }
        }
    }
    EXPECT_TRUE(sawPiece);
    EXPECT_TRUE(rig.midi.bridge.mCalls.empty()) << "a key played during the upload";
}

TEST(FirmwareUploadTest, BothOutputsClosedMidPieceEndsWithFailure)
{
    UploadRig rig;
    rig.midi.platform.setHoldLongDone(true);
    ASSERT_TRUE(
        rig.upload->start(makeStream(2000), true, kSpeedFast, rig.midi.clock.nowMicroseconds()));
    while (rig.longPieces().empty()) {
        rig.tick();
    }
    rig.midi.platform.removeDevice(MidiDirection::output, "KV5");
    rig.midi.platform.removeDevice(MidiDirection::output, "Synth B");
    rig.midi.manager->rescanDevices();
    ASSERT_FALSE(rig.midi.manager->anyOutputOpen());
    rig.runToEnd();
    EXPECT_FALSE(rig.upload->isActive());
    EXPECT_FALSE(rig.midi.manager->isUpdateActive());
    ASSERT_FALSE(rig.captions.empty());
    EXPECT_EQ(rig.captions.back(), "Update Firmware - Failed");
}

TEST(FirmwareUploadTest, RefusedWithOutput1ClosedAndWhileAnotherRuns)
{
    UploadRig rig;
    const Bytes stream = makeStream(300);
    ASSERT_TRUE(rig.upload->start(stream, true, kSpeedFast, rig.midi.clock.nowMicroseconds()));
    EXPECT_FALSE(rig.upload->start(stream, true, kSpeedFast, rig.midi.clock.nowMicroseconds()));
    rig.runToEnd();

    UploadRig closed;
    closed.midi.platform.removeDevice(MidiDirection::output, "KV5");
    closed.midi.manager->rescanDevices();
    EXPECT_FALSE(
        closed.upload->start(stream, false, kSpeedFast, closed.midi.clock.nowMicroseconds()));
    EXPECT_FALSE(closed.midi.manager->isUpdateActive());
    EXPECT_TRUE(closed.captions.empty());
}
