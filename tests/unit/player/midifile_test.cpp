#include "player/midifile.h"
#include "player/recordingstore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Case
{
    const char* name;
    std::vector<SongEvent> events; // without the end marker
};

std::vector<SongEvent> withEnd(std::vector<SongEvent> events)
{
    if (!events.empty())
        events.push_back({kRecordingEnd, Song::kEndMarkerGap, 0, 0});
    return events;
}

void expectSameEvents(const std::vector<SongEvent>& actual, const std::vector<SongEvent>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].note, expected[i].note) << i;
        EXPECT_EQ(actual[i].duration, expected[i].duration) << i;
        EXPECT_EQ(actual[i].velocity, expected[i].velocity) << i;
    }
}

// Gaps on the file's 500-microsecond grid come back exactly.
const std::vector<Case> kRecordings = {
    {"empty", {}},
    {"one note", {{60, 250'000, 100, 0}, {60, 1'000'000, 0, 0}}},
    {"notes across a long pause",
     {{48, 500, 90, 0}, {48, 20 * 60'000'000, 0, 0}, {50, 125'000, 127, 0}, {50, 0, 0, 0}}},
    {"overlapping notes",
     {{60, 100'000, 80, 0},
      {64, 100'000, 81, 0},
      {60, 0, 0, 0},
      {67, 50'000, 82, 0},
      {64, 50'000, 0, 0},
      {67, 2'000'000, 0, 0}}},
};

std::vector<uint8_t> fileOf(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> result;
    for (int b : bytes)
        result.push_back(static_cast<uint8_t>(b));
    return result;
}

// A header with format, track count and division, then the chunks given.
std::vector<uint8_t> header(int format, int tracks, int division)
{
    return fileOf({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, tracks, division >> 8,
                   division & 0xFF});
}

void addTrack(std::vector<uint8_t>& file, const std::vector<uint8_t>& data)
{
    const std::vector<uint8_t> head =
        fileOf({'M', 'T', 'r', 'k', 0, 0, static_cast<int>(data.size() >> 8),
                static_cast<int>(data.size() & 0xFF)});
    file.insert(file.end(), head.begin(), head.end());
    file.insert(file.end(), data.begin(), data.end());
}

} // namespace

TEST(MidiFileTest, RecordingsComeBackAsTheyWereWritten)
{
    for (const Case& c : kRecordings) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = recordingToMidiFile(withEnd(c.events), 3, "Recording #1");
        // Type 0, one track, at the file's own division.
        ASSERT_GE(bytes.size(), 14u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");
        EXPECT_EQ(bytes[9], 0);
        EXPECT_EQ(bytes[11], 1);
        const MidiFileReadResult read = recordingFromMidiFile(bytes);
        ASSERT_TRUE(read.ok) << read.error;
        expectSameEvents(read.events, withEnd(c.events));
        EXPECT_EQ(read.ignoredTracks, 0);
        EXPECT_EQ(read.ignoredMessages, 0);
        EXPECT_EQ(read.channels, c.events.empty() ? 0 : 1);
    }
}

TEST(MidiFileTest, WrittenNotesCarryTheChannelTempoAndAnEndForHeldNotes)
{
    // A note still held when the recording stopped ends with the file.
    const std::vector<SongEvent> events = withEnd({{60, 1'000'000, 100, 0}});
    const std::vector<uint8_t> bytes = recordingToMidiFile(events, 5, "");
    const std::vector<uint8_t> track(bytes.begin() + 22, bytes.end());
    EXPECT_EQ(track, fileOf({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, // 500,000 us a quarter
                             0x00, 0x95, 60, 100,                       // channel 6
                             0x8F, 0x50, 0x85, 60, 64,                 // 2000 ticks later
                             0x00, 0xFF, 0x2F, 0x00}));
}

TEST(MidiFileTest, ReaderTakesTheFirstTrackWithNotesByItsTempoMap)
{
    // Type 1, 96 ticks a quarter: a tempo track, a track of notes with running status and a
    // controller, and a second track of notes that is left out.
    std::vector<uint8_t> file = header(1, 3, 96);
    addTrack(file, fileOf({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,   // 1 s a quarter
                           0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,   // from beat 2: 0.5 s
                           0x00, 0xFF, 0x2F, 0x00}));
    addTrack(file, fileOf({0x00, 0x80, 40, 0,                          // an end before any start
                           0x30, 0x91, 60, 90, 0x30, 62, 91,           // running status
                           0x00, 0xB1, 7, 100,                         // a controller
                           0x60, 0x91, 60, 0,                          // velocity 0 ends a note
                           0x00, 0x81, 62, 30, 0x60, 0xFF, 0x2F, 0x00}));
    addTrack(file, fileOf({0x00, 0x92, 70, 50, 0x60, 0x82, 70, 0, 0x00, 0xFF, 0x2F, 0x00}));
    const MidiFileReadResult read = recordingFromMidiFile(file);
    ASSERT_TRUE(read.ok) << read.error;
    // Note 60 at 0.5 s, 62 at 1 s, both off at 1.5 s, the end at 2 s.
    expectSameEvents(read.events, withEnd({{60, 500'000, 90, 0},
                                           {62, 500'000, 91, 0},
                                           {60, 0, 0, 0},
                                           {62, 500'000, 0, 0}}));
    EXPECT_EQ(read.ignoredTracks, 1);
    EXPECT_EQ(read.ignoredMessages, 1);
}

TEST(MidiFileTest, NoteZeroIsLeftOutBothWays)
{
    // A recording ends at a note of 0 or below, so note 0 cannot be one of its notes: the
    // writer keeps its time, the reader leaves it out and counts it.
    const std::vector<uint8_t> bytes = recordingToMidiFile(
        withEnd({{0, 1000, 50, 0}, {62, 1000, 60, 0}, {62, 500, 0, 0}}), 0, "");
    const MidiFileReadResult read = recordingFromMidiFile(bytes);
    ASSERT_TRUE(read.ok) << read.error;
    expectSameEvents(read.events, withEnd({{62, 1000, 60, 0}, {62, 500, 0, 0}}));

    std::vector<uint8_t> file = header(0, 1, 1000);
    addTrack(file, fileOf({0x00, 0x90, 0, 50, 0x02, 0x90, 62, 60, 0x02, 0x80, 0, 0,
                           0x02, 0x80, 62, 0, 0x00, 0xFF, 0x2F, 0x00}));
    const MidiFileReadResult zero = recordingFromMidiFile(file);
    ASSERT_TRUE(zero.ok) << zero.error;
    expectSameEvents(zero.events, withEnd({{62, 2000, 60, 0}, {62, 0, 0, 0}}));
    EXPECT_EQ(zero.ignoredMessages, 2);
}

TEST(MidiFileTest, FilesThatAreNoRecordingGiveAClearError)
{
    std::vector<uint8_t> good = recordingToMidiFile(withEnd(kRecordings[1].events), 0, "x");
    std::vector<uint8_t> type2 = header(2, 1, 96);
    addTrack(type2, fileOf({0x00, 0x90, 60, 1, 0x00, 0xFF, 0x2F, 0x00}));
    std::vector<uint8_t> smpteZero = header(0, 1, 0xE700);
    struct Bad
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const std::vector<Bad> cases = {
        {"another format", fileOf({'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E', 0, 0}),
         "not a Standard MIDI File"},
        {"empty", {}, "not a Standard MIDI File"},
        {"truncated track", std::vector<uint8_t>(good.begin(), good.end() - 5), "cut short"},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 10), "cut short"},
        {"type 2", type2, "type 2"},
        {"no timing", smpteZero, "division"},
        {"running status first",
         [] {
             std::vector<uint8_t> f = header(0, 1, 96);
             addTrack(f, fileOf({0x00, 60, 100}));
             return f;
         }(),
         "running status"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        const MidiFileReadResult read = recordingFromMidiFile(c.bytes);
        EXPECT_FALSE(read.ok);
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        EXPECT_TRUE(read.events.empty());
    }
}

TEST(RecordingStoreTest, RecordingsSurviveARestartUntilRemoved)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kv5-recordings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(reinterpret_cast<uintptr_t>(&folder)));
    std::filesystem::remove_all(folder);
    {
        const RecordingStore store(folder.string() + "/recordings");
        ASSERT_TRUE(store.save(3, withEnd(kRecordings[3].events), 0).ok);
        ASSERT_TRUE(store.save(1, withEnd(kRecordings[1].events), 0).ok);
    }
    // Another file in the folder is no recording of ours; a damaged one is named.
    std::ofstream(folder / "recordings" / "notes.txt") << "hello";
    std::ofstream(folder / "recordings" / "recording-7.mid") << "MThd";

    // Listed by name alone: the damaged one too, which says what is wrong when it is read.
    const RecordingStore again(folder.string() + "/recordings");
    EXPECT_EQ(again.list(), (std::vector<int>{1, 3, 7}));
    std::vector<SongEvent> events;
    ASSERT_TRUE(again.load(1, events).ok);
    expectSameEvents(events, withEnd(kRecordings[1].events));
    ASSERT_TRUE(again.load(3, events).ok);
    expectSameEvents(events, withEnd(kRecordings[3].events));
    const FileResult damaged = again.load(7, events);
    EXPECT_FALSE(damaged.ok);
    EXPECT_NE(damaged.error.find("cut short"), std::string::npos) << damaged.error;
    EXPECT_TRUE(events.empty());

    EXPECT_TRUE(again.remove(1).ok);
    EXPECT_TRUE(again.remove(1).ok); // gone already
    EXPECT_EQ(again.list(), (std::vector<int>{3, 7}));
    EXPECT_FALSE(again.load(1, events).ok);
    // The highest number a name holds is listed; one more is no name of the store.
    std::ofstream(folder / "recordings" / "recording-999999999.mid") << "MThd";
    std::ofstream(folder / "recordings" / "recording-1000000000.mid") << "MThd";
    EXPECT_EQ(again.list(), (std::vector<int>{3, 7, kMaxRecordingNumber}));

    // An imported recording's name is kept beside it; a new take under its number, or its
    // removal, takes the name away; a name file that is no name of the store is not believed.
    ASSERT_TRUE(again.saveName(3, "take\nsecond line").ok);
    EXPECT_EQ(again.nameOf(3), "take");
    EXPECT_EQ(again.list(), (std::vector<int>{3, 7, kMaxRecordingNumber}));
    EXPECT_EQ(RecordingStore(folder.string() + "/recordings").nameOf(3), "take");
    ASSERT_TRUE(again.save(3, withEnd(kRecordings[3].events), 0).ok);
    EXPECT_EQ(again.nameOf(3), "");
    ASSERT_TRUE(again.saveName(3, "take").ok);
    EXPECT_TRUE(again.remove(3).ok);
    EXPECT_FALSE(std::filesystem::exists(again.namePathOf(3)));
    std::ofstream(again.namePathOf(7)) << std::string(300, 'x');
    EXPECT_EQ(again.nameOf(7), "");
    EXPECT_EQ(again.nameOf(1), "");

    EXPECT_EQ(RecordingStore::numberOf("recording-12.mid"), 12);
    for (const char* other : {"recording-012.mid", "recording-.mid", "recording-1.midi",
                              "recording-1x.mid", "Recording-1.mid"})
        EXPECT_EQ(RecordingStore::numberOf(other), 0) << other;
    std::filesystem::remove_all(folder);
}

TEST(MidiFileTest, TheReaderRefusesFilesAndTracksPastItsLimitsAndSaysSo)
{
    // A track of note-ons and note-offs with running status, as long as asked.
    auto fileWithNotes = [](size_t notes) {
        std::vector<uint8_t> f = header(0, 1, 96);
        std::vector<uint8_t> track{0x00, 0x90};
        track.reserve(notes * 4 + 8);
        for (size_t i = 0; i < notes; ++i) {
            if (i > 0)
                track.push_back(0x00);
            track.push_back(60);
            track.push_back(i % 2 == 0 ? 100 : 0);
        }
        track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        for (int shift = 24; shift >= 0; shift -= 8)
            f.push_back(static_cast<uint8_t>(track.size() >> shift));
        f.insert(f.end(), track.begin(), track.end());
        return f;
    };
    struct Case
    {
        const char* name;
        size_t notes;
        bool taken;
    };
    const Case cases[] = {
        {"as many as a recording holds", Song::kRecordCapacity - 1, true},
        {"one more", Song::kRecordCapacity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MidiFileReadResult read = recordingFromMidiFile(fileWithNotes(c.notes));
        EXPECT_EQ(read.ok, c.taken) << read.error;
        EXPECT_EQ(read.events.size(), c.taken ? c.notes + 1 : 0u);
        if (!c.taken) {
            EXPECT_NE(read.error.find("more notes than a recording can"), std::string::npos);
        }
    }

    // Files by size: at the limit a file is read (and found to be no MIDI file); past it, it
    // is refused as too large, not called damaged.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kv5-midisize-" + std::to_string(reinterpret_cast<uintptr_t>(&folder)));
    std::filesystem::create_directories(folder);
    const struct
    {
        uintmax_t size;
        const char* error;
    } sizes[] = {{kMidiFileMaxBytes, ""}, {kMidiFileMaxBytes + 1, "larger than 16 MiB"}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.size);
        const std::filesystem::path path = folder / "big.mid";
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size.size); // sparse: costs no disk
        std::vector<uint8_t> bytes;
        const FileResult read = readMidiFile(path.string(), bytes);
        EXPECT_EQ(read.ok, *size.error == 0) << read.error;
        EXPECT_NE(read.error.find(size.error), std::string::npos) << read.error;
        EXPECT_EQ(bytes.size(), read.ok ? kMidiFileMaxBytes : 0u);
    }
    std::filesystem::remove_all(folder);
}
