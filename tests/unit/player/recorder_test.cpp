/*
 * Records notes against a hand-moved counter and checks the stored events, then plays recordings
 * back through a fake window. An event's duration is the gap to the next event, so it becomes
 * known only when that event or the stop arrives. Stopping adds an end marker with a fixed gap of
 * its own. Recording goes from start, through optional pauses, to stop; only then can a recording
 * be compacted or loaded into a player.
 */
#include "player/song.h"
#include "playerfakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

using testing::ElementsAreArray;

namespace {

constexpr auto On = BridgeCall::On;
constexpr auto Off = BridgeCall::Off;
constexpr auto AllOff = BridgeCall::AllOff;

// The fields of a SongEvent that these tests compare, with equality and printing so that gmock can
// match whole lists and show differences.
struct Recorded
{
    int note;
    int32_t duration;
    int velocity;
    bool operator==(const Recorded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Recorded& e)
{
    return out << "{" << e.note << " " << e.duration << " v" << e.velocity << "}";
}

// A recorder on a counter of one tick per microsecond, started at an odd time.
class RecorderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(recorder.startRecording()); }

    void wait(uint64_t microseconds) { ticks.advance(microseconds); }

    std::vector<Recorded> recorded() const
    {
        std::vector<Recorded> out;
        for (const SongEvent& e : recorder.events())
            out.push_back({e.note, e.duration, e.velocity});
        return out;
    }

    // Must stay declared before the recorder, which is constructed with it and reads it for its
    // times.
    FakeTicks ticks{1'000'000, 123'456'789};
    Song recorder{ticks};
};

} // namespace

TEST_F(RecorderTest, HeldNoteKeepsItsGapsAndEndsWithTheEndMarker)
{
    wait(3'000'000); // before the first note: not recorded
    recorder.recordNoteOn(60, 100);
    wait(2'000'000);
    recorder.recordNoteOff(60, 64);
    wait(1'000'000);
    recorder.stopRecording();

    // The note-on lasts until the note-off, 2 s, and the note-off until the stop, 1 s. The
    // marker's 1,000,000 is the fixed gap and not a measured one.
    EXPECT_THAT(recorded(), ElementsAreArray(std::vector<Recorded>{
                                {60, 2'000'000, 100}, {60, 1'000'000, 0}, {-1, 1'000'000, 0}}));
    EXPECT_EQ(recorder.count(), 3);
    EXPECT_TRUE(recorder.hasRecordedTiming());
    EXPECT_FALSE(recorder.isTakingEvents());
}

TEST_F(RecorderTest, PlaybackReproducesTheNotesAndGapsAtTheTempo)
{
    recorder.recordNoteOn(60, 100);
    wait(500'000);
    recorder.recordNoteOn(64, 90);
    wait(250'000);
    recorder.recordNoteOff(60, 0);
    wait(250'000);
    recorder.recordNoteOff(64, 0);
    wait(1'000'000);
    recorder.stopRecording();
    recorder.compact();

    for (int tempo : {100, 200}) {
        SCOPED_TRACE(tempo);
        // A gap plays for gap * 100 / tempo, so the first 500,000 takes 250,000 at tempo 200 and
        // twice that at 100.
        const uint64_t scale = tempo == 100 ? 2 : 1; // times below are at tempo 200
        Song player;
        ASSERT_TRUE(player.loadRecording(&recorder));
        FakeBridge bridge;
        // All expected times are multiples of the 5,000 step at both tempos, so each call is
        // logged at its exact time.
        playSong(player, bridge, tempo, 5'000, scale * 1'750'000);
        // At the marker all notes go off; its own gap, 500,000 at tempo 200, then passes before
        // the recording starts over at 1,500,000.
        std::vector<BridgeCall> expected = {{0, On, 60, 100},          {250'000, On, 64, 90},
                                            {375'000, Off, 60, 0},     {500'000, Off, 64, 0},
                                            {1'000'000, AllOff, 0, 0}, {1'500'000, On, 60, 100},
                                            {1'750'000, On, 64, 90}};
        for (BridgeCall& call : expected)
            call.at *= scale;
        EXPECT_THAT(bridge.calls, ElementsAreArray(expected));
    }
}

TEST_F(RecorderTest, PausesAreCutOutOfTheGaps)
{
    recorder.recordNoteOn(60, 100);
    wait(1'000'000);
    recorder.pauseRecording();
    EXPECT_TRUE(recorder.isPaused());
    wait(10'000'000);
    recorder.recordNoteOff(60, 0); // dropped while paused
    recorder.resumeRecording();
    wait(500'000);
    recorder.pauseRecording();
    wait(7'000'000);
    recorder.resumeRecording();
    wait(250'000);
    recorder.recordNoteOff(60, 0);
    wait(400'000);
    recorder.pauseRecording();
    wait(60'000'000);
    recorder.stopRecording(); // while paused: the pause does not count either

    EXPECT_FALSE(recorder.isPaused());
    // The first gap is the running time around two pauses, 1,000,000 + 500,000 + 250,000. The
    // second ends at the last pause, 400,000 after the note-off.
    EXPECT_THAT(recorded(), ElementsAreArray(std::vector<Recorded>{
                                {60, 1'750'000, 100}, {60, 400'000, 0}, {-1, 1'000'000, 0}}));
}

TEST_F(RecorderTest, APauseBeforeTheFirstNoteIsNotCarriedIntoTheRecording)
{
    wait(2'000'000);
    recorder.pauseRecording();
    wait(1'000'000);
    recorder.resumeRecording();
    recorder.recordNoteOn(60, 100);
    wait(300'000);
    recorder.recordNoteOff(60, 0);
    recorder.stopRecording();

    // Time counts from the first note, so neither the 2 s wait nor the pause shows up. The
    // note-off has gap 0 because the stop follows at once.
    EXPECT_THAT(recorded(), ElementsAreArray(std::vector<Recorded>{
                                {60, 300'000, 100}, {60, 0, 0}, {-1, 1'000'000, 0}}));
}

TEST_F(RecorderTest, NoteOffBeforeAnyNoteOnIsNotRecorded)
{
    // With no note-on before it the event is dropped, and a recording without events gets no end
    // marker either, so the count stays 0.
    recorder.recordNoteOff(60, 0);
    EXPECT_EQ(recorder.position(), 0);
    recorder.stopRecording();
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_FALSE(recorder.hasEvents());
}

TEST_F(RecorderTest, AStoppedRecordingTakesNoMoreEventsAndCannotStartAgain)
{
    recorder.recordNoteOn(60, 100);
    recorder.stopRecording();
    recorder.recordNoteOn(62, 100);
    recorder.recordNoteOff(60, 0);
    recorder.pauseRecording();
    EXPECT_FALSE(recorder.isPaused());
    // The note and the end marker; the two events sent after the stop were dropped.
    EXPECT_EQ(recorder.count(), 2);
    EXPECT_EQ(recorder.events()[0].note, 60);
    EXPECT_FALSE(recorder.startRecording());
}

TEST_F(RecorderTest, AGapBeyondThirtyTwoBitsIsStoredAsTheLongestGap)
{
    recorder.recordNoteOn(60, 100);
    // 2,400,000,000 microseconds, more than the 2,147,483,647 an int32_t holds.
    wait(40ull * 60 * 1'000'000); // 40 minutes
    recorder.recordNoteOff(60, 0);
    // Cut down to 32 bits this would become 5, so it tells a clamped gap from a wrapped one.
    wait((1ull << 32) + 5);
    recorder.stopRecording();
    const int32_t longest = std::numeric_limits<int32_t>::max();
    EXPECT_THAT(recorded(), ElementsAreArray(std::vector<Recorded>{
                                {60, longest, 100}, {60, longest, 0}, {-1, 1'000'000, 0}}));
    // The multiplication by 100 has to be done in 64 bits, since the longest gap already fills 31.
    EXPECT_EQ(Song::recordedEventLength(longest, 15), static_cast<uint64_t>(longest) * 100 / 15);
}

TEST_F(RecorderTest, AFullRecorderKeepsRoomForItsEndMarker)
{
    // Fills each slot but the last, which is kept for the end marker.
    for (int i = 0; i < Song::kRecordCapacity - 1; ++i)
        ASSERT_TRUE(i % 2 == 0 ? recorder.recordNoteOn(60, 100) : recorder.recordNoteOff(60, 0));
    // The recorder reports itself full only once it has refused an event, not when the last free
    // slot is taken.
    EXPECT_FALSE(recorder.isFull());
    EXPECT_FALSE(recorder.recordNoteOff(60, 0));
    EXPECT_FALSE(recorder.recordNoteOn(62, 100));
    EXPECT_TRUE(recorder.isFull());

    recorder.stopRecording();
    ASSERT_EQ(recorder.count(), Song::kRecordCapacity);
    EXPECT_EQ(recorder.events()[Song::kRecordCapacity - 2].note, 60);
    EXPECT_EQ(recorder.events()[Song::kRecordCapacity - 1].note, kRecordingEnd);
}

TEST_F(RecorderTest, CompactShrinksTheStorageToTheRecording)
{
    // Starting a recording sets aside the whole capacity; compact gives back what was not used.
    EXPECT_EQ(recorder.storageCapacity(), static_cast<size_t>(Song::kRecordCapacity));
    recorder.recordNoteOn(60, 100);
    recorder.recordNoteOff(60, 0);
    recorder.compact(); // not while recording
    EXPECT_EQ(recorder.storageCapacity(), static_cast<size_t>(Song::kRecordCapacity));
    recorder.stopRecording();
    recorder.compact();
    // Two notes events and the end marker.
    EXPECT_EQ(recorder.storageCapacity(), 3u);
    EXPECT_EQ(recorded().back(), (Recorded{-1, 1'000'000, 0}));
}

TEST(RecordingTest, OnlyAStoppedRecordingWithEventsLoads)
{
    FakeTicks ticks;
    Song recorder(ticks);
    Song player;
    EXPECT_FALSE(player.loadRecording(nullptr));
    EXPECT_FALSE(player.loadRecording(&recorder));
    ASSERT_TRUE(recorder.startRecording());
    EXPECT_FALSE(recorder.startRecording());
    recorder.recordNoteOn(60, 100);
    EXPECT_FALSE(player.loadRecording(&recorder)); // still recording
    // A refused load leaves the player empty.
    EXPECT_FALSE(player.hasEvents());
    recorder.stopRecording();
    ASSERT_TRUE(player.loadRecording(&recorder));
    EXPECT_EQ(player.count(), 2);
    EXPECT_TRUE(player.hasRecordedTiming());

    Song scripted;
    ASSERT_TRUE(scripted.loadScript(bassScript()));
    // A song that already holds a script cannot be turned into a recorder.
    EXPECT_FALSE(scripted.startRecording());
}
