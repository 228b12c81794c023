// The editor's MIDI transport over a real JACK server, against the peer program, with what
// crosses the wire timed in JACK frames at the peer.
#include "midi/jackplatform.h"
#include "midi/midirouter.h"
#include "midi/rtmidiplatform.h"
#include "integration/midi/peerprocess.h"
#include "integration/midi/wiretiming.h"
#include "unit/midi/midifixtures.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

constexpr const char* kWaitLimitMs = "10000";

// The window's velocity control, for the rules the lane gets.
class FixedVelocity final : public VelocityOverride
{
public:
    bool useForMidiIn() const override { return mOn; }
    int velocity() const override { return mVelocity; }
    bool mOn = false;
    int mVelocity = 100;
};

// What the lane reported as played, as the window would mirror it.
class MirrorBridge final : public DlgBridge
{
public:
    void noteOn(int note, int velocity, bool& changed) override
    {
        mCalls.push_back("on " + std::to_string(note) + " " + std::to_string(velocity));
        changed = true;
    }
    void noteOff(int note, int velocity, bool& changed) override
    {
        mCalls.push_back("off " + std::to_string(note) + " " + std::to_string(velocity));
        changed = true;
    }
    void notePlayed(bool on, int note, int velocity, uint64_t, bool& changed) override
    {
        mCalls.push_back(std::string(on ? "played on " : "played off ") + std::to_string(note) +
                         " " + std::to_string(velocity));
        changed = true;
    }
    void allNotesOff() override {}
    void repaint() override {}
    std::vector<std::string> mCalls;
};

class MidiJackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(JackPlatform::serverAnswers()) << "no JACK server";
        ASSERT_TRUE(mPeer.start(KV5_MIDI_PEER));
        mPlatform = std::make_unique<JackPlatform>();
        ASSERT_TRUE(mPlatform->isOpen());
        mSettings.mStrings[{"LAST_IN_DEVICE1", "NAME"}] = "kv5peer-keys:out";
        mSettings.mStrings[{"LAST_OUT_DEVICE", "NAME"}] = "kv5peer-instrument1:in";
        mSettings.mStrings[{"LAST_OUT_DEVICE2", "NAME"}] = "kv5peer-instrument2:in";
        mSettings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT"}] = 2;
        mSettings.mInts[{"LAST_SETTINGS", "CHANNEL_OUT2"}] = 9;
        mManager = std::make_unique<MidiDeviceManager>(*mPlatform, mSettings, mClock);
        mRouter = std::make_unique<MidiRouter>(*mManager);
        mRouter->setDlgBridge(&mBridge);
        mRouter->setSoundPage(&mSoundPage);
        mRouter->setVelocityOverride(&mVelocity);
        mManager->setVelocityOverride(&mVelocity);
        mManager->setIncomingHandler(mRouter.get());
        mManager->enumerateDevices();
        mManager->restoreDevices();
        settle();
    }

    void TearDown() override
    {
        mManager.reset();
        mPlatform.reset();
    }

    // A new JACK connection carries data only from the cycle after the server took it into
    // its graph. Active sensing goes round the whole way until it arrives; then everything
    // is forgotten.
    // The window goes on working meanwhile, as it would: a port that showed late is opened.
    void settle()
    {
        bool first = false;
        bool second = false;
        for (int attempt = 0; attempt < 40 && !(first && second); ++attempt) {
            ASSERT_EQ(mPeer.command("send fe"), "ok");
            pumpFor(std::chrono::milliseconds(20));
            first = first || mPeer.command("wait 1 1 250") != "got 0";
            second = second || mPeer.command("wait 2 1 250") != "got 0";
        }
        ASSERT_TRUE(first) << "nothing the keyboard sent reached instrument 1";
        ASSERT_TRUE(second) << "nothing the keyboard sent reached instrument 2";
        pumpFor(std::chrono::milliseconds(50));
        mPeer.command("clear");
        mSoundPage.mCalls.clear();
        mBridge.mCalls.clear();
    }

    // The window's side for a while: woken by the platform's descriptor, as the window is.
    void pumpFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            pollfd descriptor{mPlatform->pollDescriptor(), POLLIN, 0};
            ::poll(&descriptor, 1, 1);
            mPlatform->readPending();
            mManager->pump(mClock.nowMicroseconds());
        }
    }

    template <typename Done>
    bool pumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            pumpFor(std::chrono::milliseconds(5));
        }
        return done();
    }

    PeerProcess mPeer;
    SteadyMidiClock mClock;
    MemorySettings mSettings;
    std::unique_ptr<JackPlatform> mPlatform;
    std::unique_ptr<MidiDeviceManager> mManager;
    std::unique_ptr<MidiRouter> mRouter;
    MirrorBridge mBridge;
    FakeSoundPage mSoundPage;
    FixedVelocity mVelocity;
};

TEST_F(MidiJackTest, StoredNamesOpenThePeersPorts)
{
    EXPECT_EQ(mManager->input1().name(), "kv5peer-keys:out");
    EXPECT_TRUE(mManager->input1().isOpen());
    EXPECT_EQ(mManager->output1().name(), "kv5peer-instrument1:in");
    EXPECT_TRUE(mManager->output1().isOpen());
    EXPECT_EQ(mManager->output2().name(), "kv5peer-instrument2:in");
    EXPECT_TRUE(mManager->output2().isOpen());
    EXPECT_FALSE(mManager->input2().isOpen());
    // The editor's ports are named by their role.
    EXPECT_EQ(mPlatform->ownPortName(mManager->input1().handle()), "KV5-Editor:MIDI In 1");
    EXPECT_EQ(mPlatform->ownPortName(mManager->output1().handle()), "KV5-Editor:MIDI Out 1");
    EXPECT_EQ(mPlatform->ownPortName(mManager->output2().handle()), "KV5-Editor:MIDI Out 2");
    // The editor's own ports are not offered as devices.
    for (const MidiDeviceEntry& entry : mManager->outputDevices()) {
        EXPECT_EQ(entry.name.rfind("KV5-Editor", 0), std::string::npos) << entry.name;
    }
}

// Before an update: who else sends to output 1's port, the editor's own port aside.
TEST_F(MidiJackTest, OtherProgramsSendingToOutput1AreNamed)
{
    EXPECT_TRUE(mManager->otherSendersOnOutput1().empty());
    jack_status_t status{};
    jack_client_t* other = jack_client_open("kv5-other", JackNoStartServer, &status);
    ASSERT_NE(other, nullptr);
    jack_port_t* out =
        jack_port_register(other, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(jack_activate(other), 0);
    ASSERT_EQ(jack_connect(other, jack_port_name(out), "kv5peer-instrument1:in"), 0);
    EXPECT_EQ(mManager->otherSendersOnOutput1(),
              std::vector<std::string>{std::string(jack_get_client_name(other)) + ":out"});
    jack_deactivate(other);
    jack_client_close(other);
    EXPECT_TRUE(pumpUntil([this] { return mManager->otherSendersOnOutput1().empty(); }));
}

TEST_F(MidiJackTest, NoteOnComesBackOnBothOutputsWithTheirChannels)
{
    ASSERT_EQ(mPeer.command("send 90 3c 64"), "ok");
    EXPECT_EQ(mPeer.command(std::string("wait 1 1 ") + kWaitLimitMs), "got 1");
    EXPECT_EQ(mPeer.command(std::string("wait 2 1 ") + kWaitLimitMs), "got 1");
    EXPECT_EQ(mPeer.received(1), (std::vector<std::string>{"92 3c 64"}));
    EXPECT_EQ(mPeer.received(2), (std::vector<std::string>{"99 3c 64"}));
    // The window follows what the lane played.
    EXPECT_TRUE(pumpUntil([this] { return !mBridge.mCalls.empty(); }));
    EXPECT_EQ(mBridge.mCalls, (std::vector<std::string>{"played on 60 100"}));
}

// 400 notes from the keyboard: each reaches output 1 at the very frame it arrived at, and
// with the velocity override at the window's velocity.
TEST_F(MidiJackTest, KeyboardNotesPassInTheCycleTheyArriveIn)
{
    for (const bool override : {false, true}) {
        SCOPED_TRACE(override ? "velocity override" : "own velocity");
        mVelocity.mOn = override;
        mVelocity.mVelocity = 77;
        mManager->publishRules();
        // A cycle the server skips on a busy machine loses messages on the way to every
        // client: such a run says nothing of the editor and is run again.
        std::vector<std::pair<uint64_t, std::string>> sent;
        std::vector<std::pair<uint64_t, std::string>> got;
        bool serverLate = false;
        for (int attempt = 0; attempt < 4; ++attempt) {
            pumpFor(std::chrono::milliseconds(20));
            mPeer.command("clear");
            const uint64_t xruns = mPeer.xruns();
            // 400 notes, each with its note-off: one every 60 frames at 48 kHz.
            ASSERT_EQ(mPeer.command("notes 400 60 20"), "ok");
            (void)mPeer.command("wait 1 800 3000");
            sent = mPeer.sentLog();
            got = mPeer.frames(1);
            serverLate = mPeer.xruns() != xruns;
            if (!serverLate) {
                break;
            }
        }
        ASSERT_EQ(sent.size(), 800u);
        // Each message the keyboard sent arrives at output 1 at the frame it was sent at, on
        // output 1's channel; only across a late cycle of the server may one be lost or moved.
        const uint64_t margin = 2 * uint64_t{mPeer.rate().second};
        std::vector<uint64_t> missed;
        mPlatform->takeMissedCycles(missed);
        mPeer.addMissedCycles(missed);
        WireVerdict verdict;
        verdict.serverLate = serverLate;
        size_t next = 0;
        for (size_t i = 0; i < sent.size(); ++i) {
            std::string expected = sent[i].second;
            expected[1] = '2'; // output 1's channel 3
            if (override && expected.rfind("92", 0) == 0) {
                expected.replace(6, 2, "4d"); // 77
            }
            const bool machine = mPeer.nearXrun(sent[i].first, margin);
            size_t found = next;
            while (found < got.size() && found < next + 4 && got[found].second != expected) {
                ++found;
            }
            if (found == got.size() || got[found].second != expected) {
                if (!machine) {
                    ++verdict.checked;
                    verdict.deviation("message " + std::to_string(i) + " (" + sent[i].second +
                                      ") lost");
                }
                continue;
            }
            next = found + 1;
            if (!machine) {
                ++verdict.checked;
                if (got[found].first != sent[i].first) {
                    verdict.deviation("message " + std::to_string(i) + " " +
                                      std::to_string(got[found].first - sent[i].first) +
                                      " frames late");
                }
            }
        }
        EXPECT_TRUE(verdict.acceptable()) << verdict.describe();
        // Enough of them away from the machine's late cycles to tell.
        EXPECT_GE(verdict.checked, 200u) << verdict.describe();
        pumpFor(std::chrono::milliseconds(20));
    }
}

TEST_F(MidiJackTest, ActiveSensingComesBackAsOneByte)
{
    ASSERT_EQ(mPeer.command("send fe"), "ok");
    EXPECT_EQ(mPeer.command(std::string("wait 1 1 ") + kWaitLimitMs), "got 1");
    EXPECT_EQ(mPeer.command(std::string("wait 2 1 ") + kWaitLimitMs), "got 1");
    EXPECT_EQ(mPeer.received(1), (std::vector<std::string>{"fe"}));
    EXPECT_EQ(mPeer.received(2), (std::vector<std::string>{"fe"}));
}

TEST_F(MidiJackTest, KeyboardMessagesReachTheirReceivers)
{
    ASSERT_EQ(mPeer.command("send b0 11 40"), "ok");
    ASSERT_EQ(mPeer.command("send c0 05"), "ok");
    ASSERT_EQ(mPeer.command("send f8"), "ok");
    const std::vector<std::string> expected = {"cc 17 64", "select 5", "clock 1"};
    EXPECT_TRUE(pumpUntil([&] { return mSoundPage.mCalls.size() >= expected.size(); }));
    EXPECT_EQ(mSoundPage.mCalls, expected);
}

// The editor's clock at 130 BPM, run by the lane: every interval in frames is the exact
// period rounded down or up, and the mean is the exact tempo.
TEST_F(MidiJackTest, TheClockTicksAtExactFrames)
{
    const auto [rate, period] = mPeer.rate();
    ASSERT_NE(mManager->lane(), nullptr);
    std::vector<uint64_t> ticks;
    bool serverLate = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        mPeer.command("clear");
        const uint64_t xruns = mPeer.xruns();
        ASSERT_NE(mManager->lane()->setClockSource(LaneClockSource::editor, 130, 0), 0u);
        (void)mPeer.command("wait 1 160 5000");
        ASSERT_NE(mManager->lane()->setClockSource(LaneClockSource::none, 130, 0), 0u);
        ticks.clear();
        for (const auto& [frame, bytes] : mPeer.frames(1)) {
            if (bytes == "f8") {
                ticks.push_back(frame);
            }
        }
        serverLate = mPeer.xruns() != xruns;
        if (!serverLate) {
            break;
        }
    }
    ASSERT_GE(ticks.size(), 160u);
    std::vector<uint64_t> missed;
    mPlatform->takeMissedCycles(missed);
    mPeer.addMissedCycles(missed);
    const WireVerdict verdict = judgeTicks(mPeer, ticks, rate, period, 130, serverLate);
    EXPECT_TRUE(verdict.acceptable()) << verdict.describe();
    EXPECT_GE(verdict.checked, ticks.size() / 2) << verdict.describe();
}

// Pieces of a system-exclusive stream: paced at 320 microseconds a byte in frame time, and
// reassembled whole by the peer.
TEST_F(MidiJackTest, LongPiecesArriveWholeAndPacedByTheWire)
{
    const auto [rate, period] = mPeer.rate();
    std::vector<uint8_t> stream(600, 0x22);
    stream.front() = 0xF0;
    stream.back() = 0xF7;
    class Counter final : public LongMessageListener
    {
    public:
        explicit Counter(const MidiClock& clock) : mClock(clock) {}
        void onLongMessageDone() override
        {
            ++mDone;
            mDoneAt = mClock.nowMicroseconds();
        }
        const MidiClock& mClock;
        int mDone = 0;
        uint64_t mDoneAt = 0;
    } counter(mClock);
    mManager->setLongMessageListener(&counter);
    // The server's MIDI buffers take a whole piece; a piece they could not take is refused.
    EXPECT_EQ(mManager->longMessageRefusal(256), "");
    EXPECT_NE(mManager->longMessageRefusal(size_t{1} << 20), "");
    const size_t lengths[3] = {256, 256, 88};
    size_t offset = 0;
    for (size_t i = 0; i < 3; ++i) {
        const uint64_t sentAt = mClock.nowMicroseconds();
        ASSERT_TRUE(mManager->sendLongOnOutput1(stream.data() + offset, lengths[i]));
        offset += lengths[i];
        ASSERT_TRUE(pumpUntil([&] { return counter.mDone == static_cast<int>(i) + 1; }));
        // Done is said once the last byte has crossed the wire, not before. The lane reckons
        // from the frame the piece is written at, whose time is the start of its cycle (up
        // to a period before the callback runs): a period or two of the server's is the
        // measure's own error.
        const uint64_t slack = 2 * uint64_t{period} * 1'000'000 / rate;
        EXPECT_GE(counter.mDoneAt + slack - sentAt, lengths[i] * 320) << "piece " << i;
    }
    mManager->setLongMessageListener(nullptr);
    EXPECT_EQ(mPeer.command(std::string("wait 1 1 ") + kWaitLimitMs), "got 1");
    const std::vector<std::string> received = mPeer.received(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), 600u * 3 - 1);
    const auto chunks = mPeer.numbered("chunks 1");
    ASSERT_EQ(chunks.size(), 3u);
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    for (size_t i = 0; i < chunks.size(); ++i) {
        pieces.emplace_back(chunks[i].first, lengths[i]);
    }
    std::vector<uint64_t> missed;
    mPlatform->takeMissedCycles(missed);
    mPeer.addMissedCycles(missed);
    const WireVerdict verdict = judgePieces(mPeer, pieces, rate, period, false);
    EXPECT_TRUE(verdict.acceptable()) << verdict.describe();
}

TEST_F(MidiJackTest, PeerLeavingClosesItsPorts)
{
    mPeer.stop();
    // The registration callback tells the window; the rescan closes the ports.
    EXPECT_TRUE(pumpUntil([this] { return !mManager->output1().isOpen(); }));
    EXPECT_FALSE(mManager->input1().isOpen());
    EXPECT_FALSE(mManager->output2().isOpen());
    // The names stay for the next start.
    EXPECT_EQ(mManager->output2().name(), "kv5peer-instrument2:in");
    EXPECT_FALSE(mManager->sendToOutputs(0xB0, 7, 100));
}

// More input in one cycle than the lane takes: what is left is lost, so every note ends and
// the notice line says so, as over ALSA.
TEST_F(MidiJackTest, MoreInputInACycleThanTheLaneTakesEndsEveryNote)
{
    FakeNotice notice;
    mManager->setNotice(&notice);
    ASSERT_EQ(mPeer.command("burst b0 07 1500 0"), "ok");
    const std::string lost =
        "MIDI input came faster than it could be read: some of it was lost, and every note was "
        "ended.";
    EXPECT_TRUE(pumpUntil([&] {
        return std::find(notice.mNotices.begin(), notice.mNotices.end(), lost) !=
               notice.mNotices.end();
    }));
    EXPECT_EQ(mPeer.command(std::string("wait 1 2 ") + kWaitLimitMs), "got 2");
    EXPECT_EQ(mPeer.received(1), (std::vector<std::string>{"b2 78 00", "b2 7b 00"}));
    mManager->setNotice(nullptr);
}

// Another client of the server freewheels (a DAW exporting a mix): the server runs its
// cycles as fast as it can. The editor's clock and a song's timed notes are held meanwhile,
// never faster than real time; afterwards they go on, exact again.
TEST_F(MidiJackTest, WhileAnotherClientFreewheelsTheClockAndSongsWait)
{
    const auto [rate, period] = mPeer.rate();
    jack_client_t* exporter = jack_client_open("kv5test-exporter", JackNoStartServer, nullptr);
    ASSERT_NE(exporter, nullptr);
    MidiLane& lane = *mManager->lane();
    ASSERT_NE(lane.setClockSource(LaneClockSource::editor, 130, 0), 0u);
    // A song: a note every 50 ms for 9 s, on the lane's clock (long enough for the
    // measurements afterwards to be taken again).
    const uint64_t songStart = mManager->timedNowMicroseconds() + 100'000;
    for (int i = 0; i < 180; ++i) {
        const uint64_t due = songStart + static_cast<uint64_t>(i) * 50'000;
        ASSERT_TRUE(mManager->sendNoteToOutputs(0x90, 40 + i % 40, 100, due));
        ASSERT_TRUE(mManager->sendNoteToOutputs(0x80, 40 + i % 40, 0, due + 25'000));
    }
    pumpFor(std::chrono::milliseconds(300));
    mPeer.command("clear");
    const auto countOn = [this] {
        size_t ticks = 0;
        size_t notes = 0;
        for (const auto& [frame, bytes] : mPeer.frames(1)) {
            ticks += bytes == "f8" ? 1 : 0;
            notes += bytes.rfind("92", 0) == 0 ? 1 : 0;
        }
        return std::pair<size_t, size_t>{ticks, notes};
    };

    const auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(jack_set_freewheel(exporter, 1), 0);
    pumpFor(std::chrono::milliseconds(2000));
    const auto [ticksDuring, notesDuring] = countOn();
    ASSERT_EQ(jack_set_freewheel(exporter, 0), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // At most what real time allows: 52 ticks and 20 notes a second (a cycle or two of
    // either side of the switch counted in).
    EXPECT_LE(ticksDuring, static_cast<size_t>(seconds * 52 + 4)) << "ticks while freewheeling";
    EXPECT_LE(notesDuring, static_cast<size_t>(seconds * 20 + 2)) << "notes while freewheeling";
    std::printf("while freewheeling for %.2f s: %zu ticks, %zu notes\n", seconds, ticksDuring,
                notesDuring);

    // Afterwards: the clock's intervals are exact again, and the song's notes 50 ms apart.
    // When the server ran late meanwhile and the intervals went past what is put down to it,
    // they are measured again (up to three times in all): an editor that is off is off in
    // every one.
    pumpFor(std::chrono::milliseconds(100));
    const uint64_t noteFrames = uint64_t{rate} * 50 / 1000;
    WireVerdict clock;
    WireVerdict song;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            std::printf("measured again: clock %s; notes %s\n", clock.describe().c_str(),
                        song.describe().c_str());
        }
        mPeer.command("clear");
        const uint64_t xruns = mPeer.xruns();
        pumpFor(std::chrono::milliseconds(1500));
        std::vector<uint64_t> ticks;
        std::vector<uint64_t> notes;
        for (const auto& [frame, bytes] : mPeer.frames(1)) {
            if (bytes == "f8") {
                ticks.push_back(frame);
            } else if (bytes.rfind("92", 0) == 0) {
                notes.push_back(frame);
            }
        }
        ASSERT_GE(ticks.size(), 50u);
        ASSERT_GE(notes.size(), 10u);
        std::vector<uint64_t> missed;
        mPlatform->takeMissedCycles(missed);
        mPeer.addMissedCycles(missed);
        const bool serverLate = mPeer.xruns() != xruns;
        clock = judgeTicks(mPeer, ticks, rate, period, 130, serverLate);
        song = judgeIntervals(mPeer, notes, noteFrames, period, serverLate);
        if ((clock.acceptable() && song.acceptable()) || !serverLate) {
            break;
        }
    }
    ASSERT_NE(lane.setClockSource(LaneClockSource::none, 130, 0), 0u);
    lane.cancel(MidiLane::kTagSongs);
    EXPECT_TRUE(clock.acceptable()) << clock.describe();
    EXPECT_TRUE(song.acceptable()) << song.describe();
    EXPECT_GE(song.checked, 10u) << song.describe();
    jack_client_close(exporter);
}

// The JACK server is killed with the editor running, a note held and the clock on, while the
// process has another JACK client open (the editor lets its own client go while the other is
// still open); it is started again under the same name. The editor
// finds it, reopens the remembered ports, ends every note, sends the program once, and the
// clock reaches the instrument again; the notice line says what happened.
TEST(JackServerRestartTest, TheEditorFindsTheServerAgainAndTakesItsPortsBack)
{
    const char* fixtureServer = std::getenv("JACK_DEFAULT_SERVER");
    const std::string server =
        std::string(fixtureServer != nullptr ? fixtureServer : "kv5edit-test") + "-restart";
    const std::string before = fixtureServer != nullptr ? fixtureServer : "";
    ::setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    struct Restore
    {
        std::string value;
        ~Restore()
        {
            if (value.empty()) {
                ::unsetenv("JACK_DEFAULT_SERVER");
            } else {
                ::setenv("JACK_DEFAULT_SERVER", value.c_str(), 1);
            }
        }
    } restore{before};

    const auto startServer = [&server]() -> pid_t {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string log = "/tmp/" + server + ".log";
            const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
            execlp("jackd", "jackd", "--no-realtime", "-t", "5000", "-d", "dummy", "-r", "48000",
                   "-p", "256", static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string wait = "jack_wait -s " + server + " -w -t 15 >/dev/null 2>&1";
        if (std::system(wait.c_str()) == 0) {
            return pid;
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        return -1;
    };
    const auto killServer = [](pid_t pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    };
    // The server this test leaves is ended as a user would end it: it takes its name out of
    // JACK's registry of servers, which has room for only a few names and keeps the name of a
    // server that was killed.
    const auto endServer = [](pid_t pid) {
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int waited = 0; waited < 100; ++waited) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    };
    pid_t jackd = startServer();
    ASSERT_GT(jackd, 0) << "jackd did not start";
    struct ServerGuard
    {
        pid_t* pid;
        std::function<void(pid_t)> stop;
        ~ServerGuard()
        {
            if (*pid > 0) {
                stop(*pid);
            }
        }
    } guard{&jackd, endServer};

    auto peer = std::make_unique<PeerProcess>();
    ASSERT_TRUE(peer->start(KV5_MIDI_PEER));
    jack_client_t* other = jack_client_open("kv5test-other", JackNoStartServer, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(jack_activate(other), 0);

    JackPlatform platform;
    ASSERT_TRUE(platform.isOpen());
    MemorySettings settings;
    settings.mStrings[{"LAST_OUT_DEVICE", "NAME"}] = "kv5peer-instrument1:in";
    settings.mStrings[{"LAST_IN_DEVICE1", "NAME"}] = "kv5peer-keys:out";
    SteadyMidiClock clock;
    MidiDeviceManager manager(platform, settings, clock);
    FakeNotice notice;
    FakeSoundPage soundPage;
    manager.setNotice(&notice);
    manager.setSoundPage(&soundPage);
    manager.enumerateDevices();
    manager.restoreDevices();
    ASSERT_TRUE(manager.output1().isOpen());
    ASSERT_TRUE(manager.input1().isOpen());
    // The window's side, with the device poll of a second the window runs for JACK.
    auto lastPoll = std::chrono::steady_clock::now();
    const auto pumpFor = [&](std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            pollfd descriptor{platform.pollDescriptor(), POLLIN, 0};
            ::poll(&descriptor, 1, 1);
            platform.readPending();
            manager.pump(clock.nowMicroseconds());
            if (std::chrono::steady_clock::now() - lastPoll >= std::chrono::seconds(1)) {
                lastPoll = std::chrono::steady_clock::now();
                manager.checkDeviceSet();
            }
        }
    };
    const auto arrived = [&peer](const std::string& message) {
        const auto received = peer->received(1);
        return std::find(received.begin(), received.end(), message) != received.end();
    };
    const auto pumpUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            pumpFor(std::chrono::milliseconds(20));
        }
        return done();
    };
    ASSERT_TRUE(pumpUntil(
        [&] {
            (void)manager.sendToOutputs(0xFE, 0xFD, 0xFD);
            return arrived("fe");
        },
        std::chrono::seconds(10)));
    ASSERT_TRUE(manager.sendNoteToOutputs(0x90, 60, 100, 0));
    ASSERT_NE(manager.lane()->setClockSource(LaneClockSource::editor, 130, 0), 0u);
    ASSERT_TRUE(pumpUntil([&] { return arrived("90 3c 64") && arrived("f8"); },
                          std::chrono::seconds(5)));

    killServer(jackd);
    jackd = 0;
    peer->kill();
    ASSERT_TRUE(pumpUntil([&] { return !manager.output1().isOpen(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(platform.isOpen());
    // The other client's owner lets it go too (without deactivating it): libjack keeps the
    // dead server's state for the process while any of its clients is open.
    jack_client_close(other);

    jackd = startServer();
    ASSERT_GT(jackd, 0) << "jackd did not start again";
    peer = std::make_unique<PeerProcess>();
    ASSERT_TRUE(peer->start(KV5_MIDI_PEER));
    soundPage.mCalls.clear();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(pumpUntil([&] { return manager.output1().isOpen(); }, std::chrono::seconds(5)))
        << "the editor did not take its port back";
    std::printf("the port back %lld ms after the server answered\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - back)
                                           .count()));
    std::fflush(stdout);
    EXPECT_EQ(manager.output1().name(), "kv5peer-instrument1:in");
    EXPECT_TRUE(pumpUntil([&] { return manager.input1().isOpen(); }, std::chrono::seconds(1)));
    EXPECT_EQ(manager.input1().name(), "kv5peer-keys:out");
    // Every note ended, the program once, and the clock goes on.
    EXPECT_TRUE(pumpUntil([&] { return arrived("b0 7b 00") && arrived("f8"); },
                          std::chrono::seconds(5)));
    EXPECT_EQ(soundPage.mCalls, (std::vector<std::string>{"forget", "select 7"}));
    const auto said = [&notice](const std::string& part) {
        return std::any_of(notice.mNotices.begin(), notice.mNotices.end(),
                           [&part](const std::string& text) { return text.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(said("JACK server stopped"));
    EXPECT_TRUE(said("disconnected: kv5peer-instrument1:in"));
    EXPECT_TRUE(said("JACK server runs again"));
    EXPECT_TRUE(said("connected: kv5peer-instrument1:in"));

    // The new server's period, and a change of it, are known to the platform.
    EXPECT_EQ(platform.bufferSize(), 256u);
    jack_client_t* periodClient = jack_client_open("kv5test-period", JackNoStartServer, nullptr);
    ASSERT_NE(periodClient, nullptr);
    EXPECT_EQ(jack_set_buffer_size(periodClient, 512), 0);
    EXPECT_TRUE(pumpUntil([&] { return platform.bufferSize() == 512; }, std::chrono::seconds(5)));
    jack_client_close(periodClient);
    manager.saveAndClose();
}

// RtMidi stays for the systems without a native backend yet; over JACK it still passes
// notes, one JACK period late.
TEST(RtMidiJackTest, RtMidiBackendStillPassesNotes)
{
    ASSERT_TRUE(JackPlatform::serverAnswers());
    PeerProcess peer;
    ASSERT_TRUE(peer.start(KV5_MIDI_PEER));
    RtMidiPlatform platform;
    MemorySettings settings;
    settings.mStrings[{"LAST_IN_DEVICE1", "NAME"}] = "kv5peer-keys:out";
    settings.mStrings[{"LAST_OUT_DEVICE", "NAME"}] = "kv5peer-instrument1:in";
    SteadyMidiClock clock;
    MidiDeviceManager manager(platform, settings, clock);
    FakeDlgBridge bridge(&manager);
    MidiRouter router(manager);
    router.setDlgBridge(&bridge);
    manager.setIncomingHandler(&router);
    manager.enumerateDevices();
    manager.restoreDevices();
    ASSERT_TRUE(manager.output1().isOpen());
    bool arrived = false;
    for (int attempt = 0; attempt < 40 && !arrived; ++attempt) {
        peer.command("send 90 3c 64");
        for (int i = 0; i < 50 && !arrived; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            manager.pump(clock.nowMicroseconds());
            arrived = peer.command("wait 1 1 1") != "got 0";
        }
    }
    EXPECT_TRUE(arrived);
    EXPECT_EQ(peer.received(1).front(), "90 3c 64");
}

} // namespace
