/*
 * Runs the tool in process against in-memory MIDI platforms and checks exit codes, printed text,
 * sent bytes and their timing for the ports, flash and send commands. The fixture's tool() points
 * the callbacks of a ToolEnvironment at fixture members, calls run() and returns the outcome as a
 * Result. A wait by the tool advances the shared clock and then calls mOnWait, where a test can
 * remove a device, request a stop or drive the ALSA backend, so hooks and flags must be set before
 * tool() is called. Afterwards sentTo() and split() sort what the virtual platform recorded; the
 * ALSA tests read their fake sequencer instead.
 */
#include "kv5tool.h"

#include "common/fileio.h"
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarestream.h"
#include "midi/alsaseqplatform.h"
#include "midi/virtualmidiplatform.h"
#include "support/fakealsaseq.h"
#include "support/forwardingmidiplatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Time stands still until advance() is called, which tool() does from the wait callback. A full
// stream of 21606 bytes at 320 microseconds per byte would take almost 7 seconds on a real wire;
// here it costs no real waiting.
class FakeClock final : public MidiClock
{
public:
    [[nodiscard]] uint64_t nowMicroseconds() const override { return mNow; }
    void advance(uint64_t microseconds) { mNow += microseconds; }

private:
    uint64_t mNow = 1'000'000;
};

// Hands the tool a platform that the test keeps: the tool owns what createPlatform returns
// and destroys it before the test looks at what was sent.
class SharedPlatform final : public ForwardingMidiPlatform
{
public:
    using ForwardingMidiPlatform::ForwardingMidiPlatform;
};

struct Result
{
    // Differs from 0, 1 and 2, the exit codes the tests expect, so a Result that was never filled
    // in cannot pass for one of them.
    int code = -1;
    std::string out;
    std::string err;
};

// An image that is not a stand-in, with a pattern that survives only a faithful transfer.
Bytes makeImage()
{
    Bytes image(kFirmwareImageSize);
    // The low byte of i * 13 repeats after 256 bytes, so the shifted index is mixed in to make the
    // blocks differ: byte 0 is 0x00, but byte 256 is 0x00 ^ 2 = 0x02. A swapped, lost or repeated
    // block therefore shows up in the comparison.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 13) ^ (i >> 7));
    return image;
}

class MidiCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time in separate
        // processes out of each other's files.
        mDir = fs::temp_directory_path() /
               ("kv5tool-midi-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and a process id can come round again, so
        // leftovers are cleared first.
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        // The set is chosen for name matching: "KV5" fits one output although an input contains it
        // too, while "Thru" fits two outputs and is ambiguous. The ports test also expects the
        // outputs in the order added here.
        mPlatform.addDevice(MidiDirection::output, "USB MIDI:KV5 Out");
        mPlatform.addDevice(MidiDirection::output, "Synth:Thru 1");
        mPlatform.addDevice(MidiDirection::output, "Synth:Thru 2");
        mPlatform.addDevice(MidiDirection::input, "USB MIDI:KV5 In");
    }
    void TearDown() override { fs::remove_all(mDir); }

    // Writes a file into the test's own directory. Tests then refer to it as "@name" in the
    // arguments for tool(). The check is an EXPECT because the ASSERT macros need a function that
    // returns void.
    std::string file(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = (mDir / name).string();
        EXPECT_TRUE(writeFileAtomically(path, bytes).ok);
        return path;
    }

    // Runs one command line as the program would, but with captured output. It can be called
    // several times in a test: the messages recorded in mPlatform, the clock and the flags carry
    // over from call to call, so a test that counts messages per run has to call clearSent() in
    // between.
    Result tool(std::vector<std::string> args)
    {
        // A leading "@" stands for the test directory, so "@image.bin" becomes the full path of
        // image.bin in mDir. Other arguments pass through unchanged.
        for (std::string& arg : args)
            if (arg.starts_with("@"))
                arg = (mDir / arg.substr(1)).string();
        ToolEnvironment environment;
        environment.createPlatform = [this](const std::string& api) {
            mAskedApi = api;
            MidiPlatformChoice choice;
            // A test's own factory replaces the whole choice, so mNotice and mMidiOff have no
            // effect while mCreate is set.
            if (mCreate)
                return mCreate(api);
            // A new forwarding object is made for each request. The tool may destroy it, while
            // mPlatform and its record of sent messages stay with the fixture.
            choice.platform = std::make_unique<SharedPlatform>(mPlatform);
            // As the real choice: a notice alone says why MIDI runs elsewhere, "none" that it
            // is off.
            choice.api = mMidiOff ? "none" : "virtual";
            choice.notice = mNotice;
            return choice;
        };
        environment.clock = &mClock;
        environment.catchStop = [this](bool on) { mCatching = on; };
        environment.stopRequested = [this] { return mStopRequested; };
        // The clock moves before the hook runs, so mOnWait sees the time at which the wait ends.
        // The ALSA tests depend on this order, since they hand that time on to the sequencer and
        // the lane.
        environment.wait = [this](uint64_t microseconds) {
            mClock.advance(microseconds);
            if (mOnWait)
                mOnWait();
        };
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        result.code = run(args, out, err, environment);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // Compares the full device name, unlike --port, which also accepts a part of it. The order of
    // sending is kept.
    std::vector<VirtualMidiPlatform::Sent> sentTo(const std::string& device) const
    {
        std::vector<VirtualMidiPlatform::Sent> sent;
        for (const auto& s : mPlatform.sent())
            if (s.device == device)
                sent.push_back(s);
        return sent;
    }

    fs::path mDir;
    FakeClock mClock;
    // Holds a pointer to mClock and must stay declared after it, so that the clock is destroyed
    // last.
    VirtualMidiPlatform mPlatform{&mClock};
    std::string mNotice;
    bool mMidiOff = false;
    // Optional factory for tests that need another platform than mPlatform. When empty, tool()
    // supplies the forwarding one.
    std::function<MidiPlatformChoice(const std::string& api)> mCreate;
    std::string mAskedApi;
    std::function<void()> mOnWait;
    // Follows the tool's catchStop calls: true while it wants to handle a stop request itself,
    // false again once it has let go.
    bool mCatching = false;
    bool mStopRequested = false;
};

// One recorded upload, cut at its long messages. pieces and pieceTimes run in parallel, and stream
// is the pieces joined in order, ready for decoding or a length check.
struct Transfer
{
    std::vector<Bytes> before; // short messages before the first piece
    std::vector<Bytes> pieces;
    std::vector<uint64_t> pieceTimes;
    std::vector<Bytes> after;
    Bytes stream;
};

Transfer split(const std::vector<VirtualMidiPlatform::Sent>& sent)
{
    Transfer t;
    for (const auto& s : sent) {
        if (s.isLong) {
            t.pieces.push_back(s.bytes);
            t.pieceTimes.push_back(s.microseconds);
            t.stream.insert(t.stream.end(), s.bytes.begin(), s.bytes.end());
        } else {
            (t.pieces.empty() ? t.before : t.after).push_back(s.bytes);
        }
    }
    return t;
}

} // namespace

TEST_F(MidiCommandsTest, PortsListsBothDirections)
{
    Result r = tool({"ports", "--midi-api", "jack"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The requested name reaches the factory, yet the output below says "virtual": the tool prints
    // the API that the choice reports, not the one asked for.
    EXPECT_EQ(mAskedApi, "jack");
    EXPECT_EQ(r.out, "MIDI API: virtual\nInputs:\n  USB MIDI:KV5 In\nOutputs:\n  USB MIDI:KV5 Out\n"
                     "  Synth:Thru 1\n  Synth:Thru 2\n");
}

TEST_F(MidiCommandsTest, FlashSendsTheStreamInPiecesBetweenTheResets)
{
    const Bytes image = makeImage();
    file("image.bin", image);
    Result r = tool({"flash", "@image.bin", "--port", "KV5 Out"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Update Firmware - Success\n");
    EXPECT_NE(r.err.find("100%  updated 21606 of 21606"), std::string::npos) << r.err;

    const Transfer t = split(sentTo("USB MIDI:KV5 Out"));
    // Every note off first, then the reset.
    EXPECT_EQ(t.before, (std::vector<Bytes>{{0xB0, 120, 0}, {0xB0, 123, 0}, {0xFF}}));
    ASSERT_EQ(t.pieces.size(), 85u); // 84 pieces of 256 bytes and the rest
    // Writing i + 1 < size() leaves out the last piece, which is shorter: 84 * 256 = 21504, so
    // 21606 - 21504 = 102 bytes remain.
    for (size_t i = 0; i + 1 < t.pieces.size(); ++i)
        EXPECT_EQ(t.pieces[i].size(), 256u);
    EXPECT_EQ(t.pieces.back().size(), 21606u - 84u * 256u);
    // 0xFF is the MIDI system reset, and 0xC0 0x00 selects the first program on channel 1. The
    // exact comparison also proves that nothing else follows the stream.
    EXPECT_EQ(t.after, (std::vector<Bytes>{{0xFF}, {0xC0, 0x00}}));

    std::array<uint8_t, kFirmwareImageSize> decoded{};
    ASSERT_TRUE(decodeFirmwareStream(t.stream, decoded).ok);
    EXPECT_EQ(Bytes(decoded.begin(), decoded.end()), image);
    EXPECT_TRUE(sentTo("Synth:Thru 1").empty());
}

TEST_F(MidiCommandsTest, FlashPacesPiecesByTheSpeedMode)
{
    // A piece is done once it could have crossed the wire; then the mode's ticks pass.
    struct Case
    {
        const char* mode;
        // Least time between the starts of two pieces. A MIDI byte takes 320 microseconds, so 256
        // bytes need 81,920; "safe" adds six 20 ms ticks, which makes 201,920.
        uint64_t minimumGap;
    };
    const Bytes image = makeImage();
    std::array<uint8_t, kFirmwareImageSize> source{};
    std::copy(image.begin(), image.end(), source.begin());
    // The file already holds an encoded stream, so --mode changes the pauses and not the bytes:
    // both cases send kStreamLengthFast bytes in 29 pieces.
    file("fast.syx", encodeFirmwareStream(source, kSpeedFast));
    for (const Case c : {Case{"fast", 256 * 320}, Case{"safe", 256 * 320 + 6 * 20'000}}) {
        SCOPED_TRACE(c.mode);
        mPlatform.clearSent();
        Result r =
            tool({"flash", "@fast.syx", "--port", "KV5 Out", "--mode", c.mode, "--no-reset"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Transfer t = split(sentTo("USB MIDI:KV5 Out"));
        // --no-reset drops the 0xFF ahead of the stream, but the note-offs before it and the reset
        // after it remain.
        EXPECT_EQ(t.before, (std::vector<Bytes>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
        EXPECT_EQ(t.after, (std::vector<Bytes>{{0xFF}, {0xC0, 0x00}}));
        ASSERT_EQ(t.pieces.size(), 29u);
        EXPECT_EQ(t.stream.size(), static_cast<size_t>(kStreamLengthFast));
        // The last piece may be short without harm to the check, because a gap is measured from
        // the start of the piece before it, and that one is full.
        for (size_t i = 1; i < t.pieceTimes.size(); ++i)
            EXPECT_GE(t.pieceTimes[i] - t.pieceTimes[i - 1], c.minimumGap) << i;
    }
}

TEST_F(MidiCommandsTest, FlashOverAlsaPausesAfterEachPieceFromItsEndAtTheWire)
{
    // The editor's ALSA backend and its lane: each piece leaves when the kernel hands it on
    // (its time), and the mode's pause counts from the moment its last byte has crossed the
    // wire.
    struct Case
    {
        const char* mode;
        uint64_t leastPause;
        uint64_t mostPause;
    };
    // The pause ends on a 20 ms tick whose phase against the wire end is not fixed. The third tick
    // thus comes 40 to 60 ms after it and the seventh 120 to 140 ms, and the upper bounds add 5 ms
    // of slack.
    const Case cases[] = {
        {"fast", 0, 5'000},
        {"normal", 40'000, 65'000},  // the third 20 ms tick after the wire end
        {"safe", 120'000, 145'000}, // the seventh
    };
    const Bytes image = makeImage();
    std::array<uint8_t, kFirmwareImageSize> source{};
    std::copy(image.begin(), image.end(), source.begin());
    file("fast.syx", encodeFirmwareStream(source, kSpeedFast));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A new sequencer for each mode keeps the pieces of the previous mode out of arrivedAt().
        // The two hooks below capture this iteration's locals by reference, so they are set anew
        // each time.
        FakeAlsaSeq sequencer;
        sequencer.plug(FakeAlsaSeq::device(20, 0, "USB MIDI", "KV5 Out", 1));
        const snd_seq_addr_t kv5 = FakeAlsaSeq::address(20, 0);
        // Borrowed pointer to the platform that the tool owns. The factory sets it before the
        // first wait can use it, and it must not be used after tool() returns; results are read
        // from the sequencer, which lives on.
        AlsaSeqPlatform* alsa = nullptr;
        mCreate = [&](const std::string&) {
            MidiPlatformChoice choice;
            auto platform = std::make_unique<AlsaSeqPlatform>(sequencer, false);
            alsa = platform.get();
            choice.platform = std::move(platform);
            choice.api = "alsa";
            return choice;
        };
        mOnWait = [&] {
            sequencer.setNow(mClock.nowMicroseconds());
            alsa->runPass(mClock.nowMicroseconds());
        };
        Result r =
            tool({"flash", "@fast.syx", "--port", "KV5 Out", "--mode", c.mode, "--no-reset"});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<FakeAlsaSeq::Written> pieces;
        for (const FakeAlsaSeq::Written& w : sequencer.arrivedAt(kv5))
            if (w.isPiece)
                pieces.push_back(w);
        ASSERT_EQ(pieces.size(), 29u);
        for (size_t i = 1; i < pieces.size(); ++i) {
            const uint64_t wireEnd =
                pieces[i - 1].time + pieces[i - 1].bytes.size() * MidiLane::kWireMicrosecondsPerByte;
            // Has to stop the test here: the times are unsigned, so a piece that left before the
            // wire end would make the subtraction below wrap round to a huge pause.
            ASSERT_GE(pieces[i].time, wireEnd) << "piece " << i;
            const uint64_t pause = pieces[i].time - wireEnd;
            EXPECT_GE(pause, c.leastPause) << "piece " << i;
            EXPECT_LE(pause, c.mostPause) << "piece " << i;
        }
    }
}

TEST_F(MidiCommandsTest, FlashEndsWithFailureWhenTheDeviceGoesAway)
{
    file("image.bin", makeImage());
    int waits = 0;
    mOnWait = [&] {
        // The count lands in the middle of the stream. The checks at the end confirm it, since the
        // progress line must not have reached 100%.
        if (++waits == 2000)
            mPlatform.removeDevice(MidiDirection::output, "USB MIDI:KV5 Out");
    };
    Result r = tool({"flash", "@image.bin", "--port", "KV5 Out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Update Firmware - Failed\n");
    EXPECT_NE(r.err.find("the upload failed"), std::string::npos) << r.err;
    // The progress line ends where the stream stopped, out of the whole stream.
    const size_t last = r.err.rfind('\r');
    ASSERT_NE(last, std::string::npos);
    const std::string line = r.err.substr(last, r.err.find('\n', last) - last);
    EXPECT_NE(line.find(" of 21606"), std::string::npos) << line;
    EXPECT_EQ(line.find("100%"), std::string::npos) << line;
}

TEST_F(MidiCommandsTest, FlashOverAlsaFailsWhenTheInterfaceIsUnpluggedMidStream)
{
    // The editor's ALSA backend over a sequencer in memory; its lane's thread is a pass at
    // every wait of the tool.
    FakeAlsaSeq sequencer;
    sequencer.plug(FakeAlsaSeq::device(20, 0, "USB MIDI", "KV5 Out", 1));
    const snd_seq_addr_t kv5 = FakeAlsaSeq::address(20, 0);
    AlsaSeqPlatform* alsa = nullptr;
    mCreate = [&](const std::string&) {
        MidiPlatformChoice choice;
        auto platform = std::make_unique<AlsaSeqPlatform>(sequencer, false);
        alsa = platform.get();
        choice.platform = std::move(platform);
        choice.api = "alsa";
        return choice;
    };
    size_t piecesBefore = 0;
    bool unplugged = false;
    mOnWait = [&] {
        sequencer.setNow(mClock.nowMicroseconds());
        alsa->runPass(mClock.nowMicroseconds());
        // Freezes piecesBefore at the count seen when the interface was pulled; the final check
        // compares against that number.
        if (unplugged)
            return;
        const auto arrived = sequencer.arrivedAt(kv5);
        piecesBefore = static_cast<size_t>(
            std::count_if(arrived.begin(), arrived.end(),
                          [](const FakeAlsaSeq::Written& w) { return w.isPiece; }));
        // If one pass carried the count past 5, the unplugging would never happen. The
        // ASSERT_TRUE(unplugged) after the run catches that case.
        if (piecesBefore == 5) {
            sequencer.unplug(20, 0);
            unplugged = true;
        }
    };
    file("image.bin", makeImage());
    Result r = tool({"flash", "@image.bin", "--port", "KV5 Out", "--mode", "fast"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Update Firmware - Failed\n");
    EXPECT_NE(r.err.find("the upload failed"), std::string::npos) << r.err;
    ASSERT_TRUE(unplugged);
    // The tool noticed at once: at most the piece already handed over went after it.
    size_t pieces = 0;
    // Counts over written(), not arrivedAt(), so that pieces written after the unplugging are
    // included. With five pieces before it, six are the most allowed.
    for (const FakeAlsaSeq::Written& w : sequencer.written())
        pieces += w.isPiece ? 1 : 0;
    EXPECT_LE(pieces, piecesBefore + 1);
}

TEST_F(MidiCommandsTest, FlashRefusesAPortOtherProgramsSendToUnlessForced)
{
    // The running editor drives the same interface over ALSA: its output port is subscribed
    // to the instrument's port.
    FakeAlsaSeq sequencer;
    sequencer.plug(FakeAlsaSeq::device(20, 0, "USB MIDI", "KV5 Out", 1));
    sequencer.plug(FakeAlsaSeq::device(129, 0, "KV5-Editor", "MIDI Out 1"));
    const snd_seq_addr_t kv5 = FakeAlsaSeq::address(20, 0);
    sequencer.connectOthers(FakeAlsaSeq::address(129, 0), kv5);
    AlsaSeqPlatform* alsa = nullptr;
    mCreate = [&](const std::string&) {
        MidiPlatformChoice choice;
        auto platform = std::make_unique<AlsaSeqPlatform>(sequencer, false);
        alsa = platform.get();
        choice.platform = std::move(platform);
        choice.api = "alsa";
        return choice;
    };
    mOnWait = [&] {
        sequencer.setNow(mClock.nowMicroseconds());
        alsa->runPass(mClock.nowMicroseconds());
    };
    file("image.bin", makeImage());

    Result refused = tool({"flash", "@image.bin", "--port", "KV5 Out", "--mode", "fast"});
    EXPECT_EQ(refused.code, 1);
    // A refusal prints no "Update Firmware - Failed" line, because that result belongs to an
    // upload that was started. The empty arrivedAt() below shows that not even the note-offs went
    // out.
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("other programs also send to 'USB MIDI:KV5 Out': "
                               "'KV5-Editor:MIDI Out 1'"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_TRUE(sequencer.arrivedAt(kv5).empty());

    // The factory runs again and points alsa at the new platform. The sequencer is the same one,
    // but the refused run left nothing in it, so the bytes counted below come from this run.
    Result forced =
        tool({"flash", "@image.bin", "--port", "KV5 Out", "--mode", "fast", "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(forced.out, "Update Firmware - Success\n");
    Bytes stream;
    for (const FakeAlsaSeq::Written& w : sequencer.arrivedAt(kv5))
        if (w.isPiece)
            stream.insert(stream.end(), w.bytes.begin(), w.bytes.end());
    // The input is a raw image here, yet the stream has the fast length: for an image the mode
    // also decides how it is encoded.
    EXPECT_EQ(stream.size(), static_cast<size_t>(kStreamLengthFast));
}

TEST_F(MidiCommandsTest, FlashStoppedByTheUserStillResetsTheInstrument)
{
    file("image.bin", makeImage());
    int waits = 0;
    mOnWait = [&] {
        // Checked at every wait: the tool must be catching stop requests whenever it pauses, or a
        // stop at that moment would skip the closing reset.
        EXPECT_TRUE(mCatching);
        if (++waits == 2000)
            mStopRequested = true;
    };
    Result r = tool({"flash", "@image.bin", "--port", "KV5 Out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("stopped by the user"), std::string::npos) << r.err;
    EXPECT_FALSE(mCatching);
    const Transfer t = split(sentTo("USB MIDI:KV5 Out"));
    EXPECT_GT(t.pieces.size(), 0u);
    // Together with the line above this proves that the stop came mid-stream: 85 pieces would be
    // the whole upload.
    EXPECT_LT(t.pieces.size(), 85u);
    EXPECT_EQ(t.after, (std::vector<Bytes>{{0xFF}, {0xC0, 0x00}}));
}

TEST_F(MidiCommandsTest, FlashGivesUpOnAPieceThatIsNeverReportedDone)
{
    file("image.bin", makeImage());
    // The platform still records the piece but withholds the report that it is done. The next
    // piece depends on that report, so the tool has to give up after a time limit, which passes on
    // the fake clock.
    mPlatform.setHoldLongDone(true);
    Result r = tool({"flash", "@image.bin", "--port", "KV5 Out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Update Firmware - Failed\n");
    EXPECT_NE(r.err.find("did not report a piece of the stream sent"), std::string::npos) << r.err;
    // One piece went out; the end sequence still resets the instrument.
    const Transfer t = split(sentTo("USB MIDI:KV5 Out"));
    EXPECT_EQ(t.pieces.size(), 1u);
    EXPECT_EQ(t.after, (std::vector<Bytes>{{0xFF}, {0xC0, 0x00}}));
}

TEST_F(MidiCommandsTest, FlashRefusesBadFilesAndPortsBeforeSendingAnything)
{
    const Bytes image = makeImage();
    std::array<uint8_t, kFirmwareImageSize> source{};
    std::copy(image.begin(), image.end(), source.begin());
    Bytes badStream = encodeFirmwareStream(source, kSpeedSafe);
    // Five bytes precede the packets and each packet has 450, so packet 3, counted from 0, starts
    // at 5 + 1350 = 1355 and its second byte is at 1356. The expected message uses the same
    // numbering.
    badStream[5 + 3 * 450 + 1] = 0x04; // the second header byte of packet 3
    file("image.bin", image);
    file("bad.syx", badStream);
    file("odd.bin", Bytes(7000, 0));
    Bytes standIn = image;
    // Writes just the marker, without the last element of its array, into an otherwise good image.
    // The marker alone must then cause the refusal.
    std::copy(std::begin(kStandInMarker), std::end(kStandInMarker) - 1,
              standIn.begin() + kStandInMarkerOffset);
    file("standin.bin", standIn);

    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Exit code 2 stands for a command line that is wrong in itself, and 1 for a valid one that
    // fails on the file or the port.
    for (const Case& c : {
             Case{{"flash", "@image.bin"}, 2, "no MIDI output given"},
             Case{{"flash", "--port", "KV5"}, 2, "no firmware image or stream given"},
             Case{
                 {"flash", "@image.bin", "--port", "KV5", "--mode", "slow"}, 2, "--mode: expected"},
             Case{{"flash", "@image.bin", "--port", "KV5", "--midi-api", "winmm"},
                  2,
                  "--midi-api: expected alsa or jack"},
             Case{{"flash", "@image.bin", "--port", "Piano"},
                  1,
                  "no MIDI output named 'Piano'; the outputs are:\n  USB MIDI:KV5 Out\n"},
             Case{{"flash", "@image.bin", "--port", "Thru"},
                  1,
                  "'Thru' names several MIDI outputs:\n  Synth:Thru 1\n  Synth:Thru 2"},
             Case{
                 {"flash", "@odd.bin", "--port", "KV5"}, 1, "7000 bytes; neither a firmware image"},
             Case{{"flash", "@bad.syx", "--port", "KV5"}, 1, "bad.syx: packet 3"},
             Case{{"flash", "@standin.bin", "--port", "KV5"}, 1, "--allow-stand-in"},
             Case{{"flash", "@missing.bin", "--port", "KV5"}, 1, "cannot read"},
         }) {
        SCOPED_TRACE(c.message);
        Result r = tool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Covers the whole table at once, as nothing clears the record between the cases.
    EXPECT_TRUE(mPlatform.sent().empty());

    mPlatform.setOpenFails(MidiDirection::output, "USB MIDI:KV5 Out", true);
    Result r = tool({"flash", "@image.bin", "--port", "KV5 Out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot open the MIDI output 'USB MIDI:KV5 Out'"), std::string::npos);

    // With the API reported as "none" the notice becomes the error and the command fails. With a
    // working API, as in the case after it, the notice is still printed but the exit code stays 0.
    mNotice = "MIDI is off: no JACK server answers.";
    mMidiOff = true;
    r = tool({"ports"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("kv5tool ports: MIDI is off: no JACK server answers."), std::string::npos);

    // MIDI on another system than the default: said, and the command runs.
    mNotice = "MIDI runs on JACK: the ALSA sequencer cannot be opened (Permission denied).";
    mMidiOff = false;
    r = tool({"ports"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find(mNotice), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("USB MIDI:KV5 Out"), std::string::npos);
}

TEST_F(MidiCommandsTest, SendPutsTheProgramOnTheChosenChannel)
{
    const std::string text =
        "KV5*(1,1)(0,0)(0,0)(0,0)(0,0)(1,100)(0,0)(0,0)(0,0)(0,0)(0,0)(0,0)(0,0)(0,0)(1,155)(0,0)"
        "(0,0)(0,0)(0,0)(0,0)(0,0)(0,0)(0,0)(0,0)(0,0)(1,5)(0,0)-";
    Bytes preset(text.begin(), text.end());
    // The preset text is followed by a zero byte in the file.
    preset.push_back(0);
    file("p.kv5", preset);
    Result r = tool({"send", "@p.kv5", "--port", "USB MIDI:KV5 Out", "--channel", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    // 155 exceeds 127, the largest MIDI data byte. The tool reports the value, leaves it out and
    // still succeeds with the rest.
    EXPECT_NE(r.err.find("FilterDcOffset 155 cannot be sent"), std::string::npos) << r.err;
    std::vector<Bytes> sent;
    for (const auto& s : sentTo("USB MIDI:KV5 Out"))
        sent.push_back(s.bytes);
    // 0xB2 is a control change on channel 3, since the status byte carries the channel counted
    // from 0: 0xB0 + (3 - 1). The values 100 and 5 of the preset appear as controllers 7 and 31.
    EXPECT_EQ(sent,
              (std::vector<Bytes>{
                  {0xB2, 7, 100}, {0xB2, 26, 0}, {0xB2, 27, 0}, {0xB2, 127, 64}, {0xB2, 31, 5}}));

    // Start, end and zero byte match the good preset, but "(9)" has a single number where a pair
    // is needed.
    file("bad.kv5", Bytes{'K', 'V', '5', '*', '(', '9', ')', '-', 0});
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    for (const Case& c : {
             Case{{"send", "@bad.kv5", "--port", "KV5"},
                  1,
                  "bad.kv5: The file is not a KV5 preset."},
             Case{{"send", "@p.kv5", "--port", "KV5", "--channel", "17"},
                  2,
                  "--channel: expected 1..16"},
             Case{{"send", "@p.kv5"}, 2, "no MIDI output given"},
             Case{{"send", "@p.kv5", "--port", "Piano"}, 1, "no MIDI output named 'Piano'"},
         }) {
        SCOPED_TRACE(c.message);
        // The successful send above left its messages in the record, and the check for an empty
        // one needs a clean start in each case.
        mPlatform.clearSent();
        Result bad = tool(c.args);
        EXPECT_EQ(bad.code, c.code);
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
        EXPECT_TRUE(mPlatform.sent().empty());
    }
}
