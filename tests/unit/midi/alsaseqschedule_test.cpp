#include "midi/alsaseqschedule.h"

#include <gtest/gtest.h>

namespace {

TEST(AlsaSeqScheduleTest, MicrosecondsAndQueueTimeConvertBothWays)
{
    struct Case
    {
        uint64_t microseconds;
        unsigned int seconds;
        unsigned int nanoseconds;
    };
    const Case cases[] = {
        {0, 0, 0},
        {999'999, 0, 999'999'000},
        {1'000'000, 1, 0},
        {19'230'769, 19, 230'769'000},
        // A day and more of a running editor stays exact.
        {90'000'000'001, 90'000, 1'000},
    };
    for (const Case& c : cases) {
        const snd_seq_real_time_t time = alsaRealTime(c.microseconds);
        EXPECT_EQ(time.tv_sec, c.seconds) << c.microseconds;
        EXPECT_EQ(time.tv_nsec, c.nanoseconds) << c.microseconds;
        EXPECT_EQ(alsaMicroseconds(time), c.microseconds);
    }
}

TEST(AlsaSeqScheduleTest, APassWritesAheadOnTheQueueAndAtOnceWithoutOne)
{
    const LaneCycle queued = alsaLaneCycle(2'000'000, 7'000'000, true);
    EXPECT_EQ(queued.start, 2'000'000u);
    EXPECT_EQ(queued.length, kAlsaLookaheadMicroseconds);
    EXPECT_EQ(queued.unitsPerSecond, 1'000'000u);
    EXPECT_EQ(queued.startMicroseconds, 7'000'000u);
    // The window hears how often a pass runs, not how far it writes ahead.
    EXPECT_EQ(queued.period, kAlsaPassMicroseconds);

    const LaneCycle unqueued = alsaLaneCycle(0, 7'000'000, false);
    EXPECT_EQ(unqueued.start, 7'000'000u);
    EXPECT_EQ(unqueued.length, 1u);

    struct Case
    {
        bool hasQueue;
        uint32_t offset;
        AlsaPlacement placement;
    };
    const Case cases[] = {
        {true, 0, {true, 0}},                  // due now or late: straight out
        {true, 1, {false, 2'000'001}},         // later: on the queue at its time
        {true, 29'999, {false, 2'029'999}},
        {false, 5, {true, 0}},                 // no queue: everything at once
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alsaPlacement(queued, c.offset, c.hasQueue), c.placement)
            << c.hasQueue << " " << c.offset;
    }
}

TEST(AlsaSeqScheduleTest, WhatIsTakenBackLeavesWhatMayAlreadyBeOnItsWay)
{
    constexpr uint64_t kMargin = kAlsaTakeBackMarginMicroseconds;
    struct Case
    {
        uint8_t tag;
        uint64_t from;
        uint64_t queueNow;
        uint64_t removedFrom;
        uint64_t resumedFrom;
        bool allTags;
    };
    const Case cases[] = {
        // Ticks, written again: from the pass's start on, but not what falls due within the
        // margin of now.
        {MidiLane::kTagClock, 1'000'000, 1'000'000, 1'000'000 + kMargin, 1'000'000 + kMargin, false},
        {MidiLane::kTagClock, 1'000'000, 1'000'400, 1'000'400 + kMargin, 1'000'400 + kMargin, false},
        // A song's notes and everything at an update's start are not written again: they go
        // from now, so that none comes after the notes-off that follow.
        {MidiLane::kTagSongs, 1'000'000, 1'000'400, 1'000'400, 1'000'400 + kMargin, false},
        {MidiLane::kTagAll, 500, 0, 500, kMargin, true},
        // A later start stays.
        {MidiLane::kTagSongs, 1'010'000, 1'000'000, 1'010'000, 1'010'000, false},
        {MidiLane::kTagClock, 1'010'000, 1'000'000, 1'010'000, 1'010'000, false},
    };
    for (const Case& c : cases) {
        const AlsaRemoval removal = alsaRemoval(c.tag, c.from, c.queueNow);
        EXPECT_EQ(removal.fromMicroseconds, c.removedFrom) << int(c.tag) << " " << c.from;
        EXPECT_EQ(removal.resumeMicroseconds, c.resumedFrom) << int(c.tag) << " " << c.from;
        EXPECT_EQ(removal.allTags, c.allTags);
        EXPECT_EQ(removal.tag, c.tag);
    }
}

} // namespace
