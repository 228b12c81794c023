// The paced firmware upload over the device manager and a virtual platform, with a fake clock.
#include "../midi/midifixtures.h"
#include "support/forwardingmidiplatform.h"

#include "firmware/firmwarestream.h"
#include "firmware/firmwareupload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kTickMicroseconds = 20'000;

// The upload over the device manager, with or without a real-time lane in the platform (a
// lane writes what it is handed in its own cycles, one a millisecond here, and paces the
// pieces itself).
struct UploadRig
{
    explicit UploadRig(bool withOutput2, bool withLane) : lane(withLane)
    {
        if (lane) {
            midi.platform.enableLane();
        }
        midi.storeNames("Keys", "", "KV5", withOutput2 ? "Synth B" : "");
        midi.start();
        upload = std::make_unique<FirmwareUpload>(*midi.manager);
        upload->setSoundPage(&midi.soundPage);
        upload->setCaptionSink([this](const std::string& caption) { captions.push_back(caption); });
        runLane();
        midi.platform.clearSent();
        midi.soundPage.mCalls.clear();
    }

    // One tick of the window's timer: the manager's pump first, as the window's own timer.
    void tick()
    {
        if (lane) {
            for (uint64_t t = 0; t < kTickMicroseconds; t += kLaneCycle) {
                runLane();
                midi.clock.advanceMicroseconds(kLaneCycle);
            }
        } else {
            midi.clock.advanceMicroseconds(kTickMicroseconds);
        }
        midi.pump();
        upload->uploadTick(midi.clock.nowMicroseconds());
    }
    // One cycle of the lane at the clock's now (none without a lane, or while the pieces'
    // reports are held back and one has been written).
    void runLane()
    {
        if (lane && !(holdPieceReports && !longPieces().empty())) {
            midi.platform.runLane(kLaneCycle);
        }
    }
    // No piece is ever reported done from now on.
    void holdPieces()
    {
        if (lane) {
            holdPieceReports = true;
        } else {
            midi.platform.setHoldLongDone(true);
        }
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

    static constexpr uint64_t kLaneCycle = 1000;
    bool lane;
    bool holdPieceReports = false;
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

class FirmwareUploadTest : public ::testing::TestWithParam<bool>
{
};

} // namespace

TEST_P(FirmwareUploadTest, SendsTheWholeStreamInPiecesOnOutput1AndTheEndSequenceOnBoth)
{
    UploadRig rig(true, GetParam());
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

    // Output 1: every note off, the reset, the stream, then reset, program 0 and the sound
    // page's program. Output 2: the notes off and the end sequence.
    Bytes expected{0xB0, 120, 0, 0xB0, 123, 0, 0xFF};
    expected.insert(expected.end(), stream.begin(), stream.end());
    expected.insert(expected.end(), {0xFF, 0xC0, 0x00});
    EXPECT_EQ(rig.midi.platform.sentBytes("KV5"), expected);
    EXPECT_EQ(rig.midi.platform.sentBytes("Synth B"),
              (Bytes{0xB0, 120, 0, 0xB0, 123, 0, 0xFF, 0xC0, 0x00}));
    EXPECT_EQ(rig.midi.soundPage.mCalls, (std::vector<std::string>{"forget", "select 7"}));
    EXPECT_FALSE(rig.midi.manager->isUpdateActive());
    ASSERT_GE(rig.captions.size(), 2u);
    EXPECT_EQ(rig.captions.back(), "Update Firmware - Success");
    EXPECT_EQ(rig.captions[rig.captions.size() - 2], "updated 1000 of 1000");
}

TEST_P(FirmwareUploadTest, NoResetBeforeTheStreamWhenDisabledButAlwaysAtTheEnd)
{
    for (const bool noReset : {false, true}) {
        UploadRig rig(false, GetParam());
        ASSERT_TRUE(rig.upload->start(makeStream(300), noReset, kSpeedFast,
                                      rig.midi.clock.nowMicroseconds()));
        rig.runToEnd();
        const Bytes out = rig.midi.platform.sentBytes("KV5");
        ASSERT_GT(out.size(), 7u);
        // After the notes off: the reset, or the stream at once.
        EXPECT_EQ(out[6] == 0xFF, !noReset) << "noReset " << noReset;
        EXPECT_EQ(std::count(out.begin(), out.end(), uint8_t{0xFF}), noReset ? 1 : 2);
    }
}

TEST_P(FirmwareUploadTest, PiecesWaitForTheWireAndTheSpeedModesTicks)
{
    struct Case
    {
        int mode;
        int extraTicks;
    };
    for (const Case c : {Case{kSpeedFast, 0}, Case{kSpeedNormal, 2}, Case{kSpeedSafe, 6}}) {
        UploadRig rig(true, GetParam());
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

TEST_P(FirmwareUploadTest, NothingElseReachesTheOutputsWhileTheStreamGoesOut)
{
    UploadRig rig(true, GetParam());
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
            // Only the notes off came before the stream; nothing short comes during it.
            const auto sent = rig.midi.platform.sent();
            const auto first = std::find_if(sent.begin(), sent.end(),
                                            [](const auto& s) { return s.isLong; });
            for (auto it = sent.begin(); it != first; ++it) {
                EXPECT_EQ(it->bytes[0], 0xB0) << "before the stream";
            }
            for (auto it = first; it != sent.end(); ++it) {
                EXPECT_TRUE(it->isLong) << "short message during the stream";
            }
        }
    }
    EXPECT_TRUE(sawPiece);
    EXPECT_TRUE(rig.midi.bridge.mCalls.empty()) << "a key played during the upload";
}

TEST_P(FirmwareUploadTest, BothOutputsClosedMidPieceEndsWithFailure)
{
    UploadRig rig(true, GetParam());
    rig.holdPieces();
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

TEST_P(FirmwareUploadTest, RefusedWithOutput1ClosedAndWhileAnotherRuns)
{
    UploadRig rig(true, GetParam());
    const Bytes stream = makeStream(300);
    ASSERT_TRUE(rig.upload->start(stream, true, kSpeedFast, rig.midi.clock.nowMicroseconds()));
    EXPECT_FALSE(rig.upload->start(stream, true, kSpeedFast, rig.midi.clock.nowMicroseconds()));
    rig.runToEnd();

    UploadRig closed(true, GetParam());
    closed.midi.platform.removeDevice(MidiDirection::output, "KV5");
    closed.midi.manager->rescanDevices();
    EXPECT_FALSE(
        closed.upload->start(stream, false, kSpeedFast, closed.midi.clock.nowMicroseconds()));
    EXPECT_FALSE(closed.midi.manager->isUpdateActive());
    EXPECT_TRUE(closed.captions.empty());
}

// The start: every note ends at once even while a gap runs, what waited is dropped, then the
// reset 100 ms later and the first piece no earlier than 500 ms after it.
TEST_P(FirmwareUploadTest, StartSilencesAtOnceDropsWhatWaitedAndKeepsItsOrder)
{
    for (const bool noReset : {false, true}) {
        UploadRig rig(true, GetParam());
        // A program change holds everything behind its gap; speech notes wait behind it.
        rig.midi.manager->sendToOutputs(0xC0, 3, 0xFD);
        rig.midi.manager->pause(100);
        rig.midi.manager->sendToOutputs(0x90, 40, 127);
        rig.midi.platform.clearSent();
        const uint64_t start = rig.midi.clock.nowMicroseconds();
        ASSERT_TRUE(rig.upload->start(makeStream(300), noReset, kSpeedFast, start));
        rig.runLane();
        const auto first = rig.midi.platform.sent();
        ASSERT_EQ(first.size(), 4u) << noReset;
        EXPECT_EQ(first[0].bytes, (Bytes{0xB0, 120, 0}));
        EXPECT_EQ(first[1].bytes, (Bytes{0xB0, 123, 0}));
        EXPECT_EQ(first[0].microseconds, start);
        rig.runToEnd();
        const auto sent = rig.midi.platform.sent();
        const auto reset = std::find_if(sent.begin(), sent.end(), [](const auto& s) {
            return s.bytes == Bytes{0xFF};
        });
        const auto piece = std::find_if(sent.begin(), sent.end(),
                                        [](const auto& s) { return s.isLong; });
        ASSERT_NE(piece, sent.end());
        if (noReset) {
            EXPECT_GE(piece->microseconds, start + 100'000);
        } else {
            ASSERT_LT(reset, piece);
            EXPECT_GE(reset->microseconds, start + 100'000);
            EXPECT_LT(reset->microseconds, start + 100'000 + kTickMicroseconds);
            EXPECT_GE(piece->microseconds, reset->microseconds + 500'000);
        }
        // The note that waited behind the gap never comes, before or after the stream.
        for (const auto& s : sent) {
            EXPECT_NE(s.bytes, (Bytes{0x90, 40, 127})) << noReset;
        }
    }
}

// Output 1 closes (the user chose another device) while a piece is on its way: the upload
// fails instead of waiting for ever, and the outputs work again afterwards.
TEST_P(FirmwareUploadTest, Output1ClosedWithAPieceInFlightFails)
{
    UploadRig rig(true, GetParam());
    rig.holdPieces();
    ASSERT_TRUE(
        rig.upload->start(makeStream(2000), true, kSpeedFast, rig.midi.clock.nowMicroseconds()));
    while (rig.longPieces().empty()) {
        rig.tick();
    }
    rig.midi.output1.setPosition(0); // "Synth A"
    rig.midi.manager->openOutput1(0);
    rig.runToEnd();
    EXPECT_FALSE(rig.upload->isActive());
    EXPECT_FALSE(rig.midi.manager->isUpdateActive());
    ASSERT_FALSE(rig.captions.empty());
    EXPECT_EQ(rig.captions.back(), "Update Firmware - Failed");
    EXPECT_TRUE(rig.midi.manager->sendToOutputs(0xB0, 7, 1));
    for (int i = 0; i < 10; ++i) {
        rig.tick();
    }
    EXPECT_FALSE(rig.midi.manager->hasTimedWork());
}

// A backend that cannot carry a whole piece (a JACK server whose MIDI buffers are smaller
// than a piece) refuses the upload before anything is sent, and says why.
TEST(FirmwareUploadRefusalTest, ABackendThatCannotCarryAPieceRefusesTheUpload)
{
    class SmallPieces final : public ForwardingMidiPlatform
    {
    public:
        using ForwardingMidiPlatform::ForwardingMidiPlatform;
        std::string longMessageRefusal(MidiHandle, size_t length) override
        {
            asked.push_back(length);
            return length > most ? "at most " + std::to_string(most) + " bytes" : std::string();
        }
        size_t most = 0;
        std::vector<size_t> asked;
    };
    struct Case
    {
        size_t most;
        int streamLength;
        bool refused;
    };
    for (const Case c : {Case{128, 1000, true}, Case{256, 1000, false}, Case{100, 90, false}}) {
        SCOPED_TRACE(std::to_string(c.most) + " for a stream of " + std::to_string(c.streamLength));
        MidiRig midi;
        SmallPieces platform(midi.platform);
        platform.most = c.most;
        midi.storeNames("", "", "KV5", "");
        MidiSelectors selectors;
        MidiDeviceManager manager(platform, midi.settings, midi.clock, selectors);
        manager.setNotice(&midi.notice);
        manager.enumerateDevices();
        manager.restoreDevices();
        FirmwareUpload upload(manager);
        std::vector<std::string> captions;
        upload.setCaptionSink([&captions](const std::string& caption) { captions.push_back(caption); });
        midi.platform.clearSent();
        EXPECT_EQ(upload.start(makeStream(c.streamLength), true, kSpeedFast,
                               midi.clock.nowMicroseconds()),
                  !c.refused);
        EXPECT_EQ(platform.asked,
                  std::vector<size_t>{std::min<size_t>(256, static_cast<size_t>(c.streamLength))});
        if (c.refused) {
            EXPECT_TRUE(midi.platform.sent().empty());
            EXPECT_FALSE(manager.isUpdateActive());
            EXPECT_EQ(upload.refusal(), "at most 128 bytes");
            EXPECT_EQ(midi.notice.mNotices, std::vector<std::string>{"at most 128 bytes"});
            EXPECT_EQ(captions, std::vector<std::string>{"Update Firmware - Failed"});
        } else {
            EXPECT_TRUE(upload.refusal().empty());
            EXPECT_TRUE(manager.isUpdateActive());
        }
    }
}

TEST(FirmwareUploadTimeTest, TimeLeftComesFromTheWireThePausesAndTheEndSequence)
{
    struct Case
    {
        int sent;
        int total;
        int speedMode;
        uint64_t microseconds;
    };
    // 320 us a byte on the wire; after each piece left 0, 2 or 6 ticks of 20 ms; then 2.3 s of
    // the end sequence's waits.
    const Case cases[] = {
        {0, 7206, 0, 7206 * 320 + 2'300'000},
        {0, 21606, 1, 21606 * 320 + 85 * 40'000 + 2'300'000},
        {0, 21606, 2, 21606 * 320 + 85 * 120'000 + 2'300'000},
        {21600, 21606, 2, 6 * 320 + 120'000 + 2'300'000},
        {21606, 21606, 1, 2'300'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirmwareUpload::remainingMicroseconds(c.sent, c.total, c.speedMode), c.microseconds)
            << c.sent << " of " << c.total << " in mode " << c.speedMode;
    }
}

// A cancelled upload ends its stream cleanly wherever it is: the piece on its way goes whole,
// an unfinished system-exclusive message gets its end byte, and the end sequence follows as
// after a failure; nothing more of the stream goes out.
TEST_P(FirmwareUploadTest, CancelEndsTheMessageThenRunsTheEndSequence)
{
    struct Case
    {
        const char* when;
        int piecesBefore;   // whole pieces reported done before the cancel
        bool pieceInFlight; // one more piece handed over, not yet done
        bool endByte;       // the message was begun and not ended
    };
    const Case cases[] = {
        {"before the first piece", 0, false, false},
        {"with the first piece on its way", 0, true, true},
        {"between two pieces", 2, false, true},
        {"with the last piece on its way", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        UploadRig rig(true, GetParam());
        // Pieces handed over are reported done only when released: without a lane each one
        // waits for the release, a lane holds them all while it is stopped.
        if (!rig.lane)
            rig.midi.platform.setHoldLongDone(true);
        auto release = [&rig](bool go) {
            if (rig.lane)
                rig.holdPieceReports = !go;
            else if (go)
                rig.midi.platform.completeLongMessages();
        };
        const Bytes stream = makeStream(700); // three pieces
        ASSERT_TRUE(rig.upload->start(stream, true, kSpeedSafe, rig.midi.clock.nowMicroseconds()));
        // Pieces handed over and done one after the other until the case's number went out;
        // the last one stays on its way when the case says so ("safe" waits six ticks after
        // each piece, so the next one does not follow at once).
        const size_t handed = static_cast<size_t>(c.piecesBefore) + (c.pieceInFlight ? 1 : 0);
        for (int i = 0; i < 2000 && (rig.longPieces().size() < handed ||
                                     rig.upload->sent() < c.piecesBefore * 256);
             ++i) {
            release(true);
            rig.tick();
        }
        release(false);
        ASSERT_EQ(rig.upload->sent(), c.piecesBefore * 256);
        ASSERT_EQ(rig.longPieces().size(), handed);
        // What the start handed over (its notes-off) is out before the cancel.
        rig.runLane();
        rig.midi.platform.clearSent();

        EXPECT_TRUE(rig.upload->cancel(rig.midi.clock.nowMicroseconds()));
        EXPECT_TRUE(rig.upload->isCancelled());
        rig.midi.platform.setHoldLongDone(false);
        release(true);
        rig.runToEnd();

        Bytes expected;
        if (c.endByte)
            expected.push_back(0xF7);
        expected.insert(expected.end(), {0xFF, 0xC0, 0x00});
        EXPECT_EQ(rig.midi.platform.sentBytes("KV5"), expected);
        EXPECT_EQ(rig.midi.platform.sentBytes("Synth B"), (Bytes{0xFF, 0xC0, 0x00}));
        EXPECT_FALSE(rig.midi.manager->isUpdateActive());
        ASSERT_FALSE(rig.captions.empty());
        EXPECT_EQ(rig.captions.back(), "Update Firmware - Failed");
        // Nothing left to cancel.
        EXPECT_FALSE(rig.upload->cancel(rig.midi.clock.nowMicroseconds()));
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutLane, FirmwareUploadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Lane" : "Direct";
                         });
