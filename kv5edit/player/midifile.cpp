/*
 * Converts a recording's events to the bytes of a Standard MIDI File and back. Writing adds up the
 * gaps between events in microseconds, rounds each absolute time to a tick and stores the
 * differences in a single track. Reading checks the header, parses each track chunk with
 * readTrack, merges the tempo changes of all tracks into one TickClock and turns the first track
 * with note messages into events. Both directions round absolute times rather than gaps, so
 * rounding errors do not add up over a long piece.
 */
#include "player/midifile.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <filesystem>
#include <limits>
#include <optional>

namespace {

constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kReleaseVelocity = 64; // the recorder keeps none: the usual middle value

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void putU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Collects groups of seven bits, lowest first, then writes them in reverse; every byte but the
// last written carries the 0x80 continuation bit. 200 is collected as 0x48, 0x81 and written as
// 0x81 0x48. Five bytes are room for any 32-bit value.
void putVariableLength(std::vector<uint8_t>& out, uint32_t v)
{
    std::array<uint8_t, 5> bytes{};
    size_t n = 0;
    bytes[n++] = static_cast<uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0)
        bytes[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
    while (n > 0)
        out.push_back(bytes[--n]);
}

// Adding half the divisor rounds to the nearest tick instead of down.
uint64_t ticksOf(uint64_t microseconds)
{
    return (microseconds * kMidiFileDivision + kMidiFileTempo / 2) / kMidiFileTempo;
}

// Reads big-endian numbers, variable-length quantities and bytes of a span; any read past the
// end sets failed and gives 0.
class Reader
{
public:
    explicit Reader(std::span<const uint8_t> bytes) : mBytes(bytes) {}
    [[nodiscard]] bool atEnd() const { return mPos >= mBytes.size(); }
    [[nodiscard]] size_t left() const { return mBytes.size() - std::min(mPos, mBytes.size()); }
    [[nodiscard]] bool failed() const { return mFailed; }
    uint8_t byte()
    {
        if (mPos >= mBytes.size()) {
            // Nothing clears the flag again, so a caller may make several reads and test failed()
            // once after them.
            mFailed = true;
            return 0;
        }
        return mBytes[mPos++];
    }
    [[nodiscard]] std::optional<uint8_t> peek() const
    {
        return mPos < mBytes.size() ? std::optional<uint8_t>(mBytes[mPos]) : std::nullopt;
    }
    uint32_t number(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | byte();
        return v;
    }
    // At most four bytes, as the format allows.
    std::optional<uint32_t> variableLength()
    {
        // 0x81 0x48 reads as (1 << 7) | 0x48 = 200.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte();
            if (mFailed)
                return std::nullopt;
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return v;
        }
        // A fourth byte that still announces another gives no value but does not set failed, so
        // callers must test the returned optional.
        return std::nullopt;
    }
    std::span<const uint8_t> take(size_t n)
    {
        // Comparing with what is left, rather than adding n to the position, cannot overflow. A
        // request that is too long uses up the rest, so that later reads fail as well.
        if (n > left()) {
            mFailed = true;
            mPos = mBytes.size();
            return {};
        }
        const std::span<const uint8_t> part = mBytes.subspan(mPos, n);
        mPos += n;
        return part;
    }

private:
    std::span<const uint8_t> mBytes;
    size_t mPos = 0;
    bool mFailed = false;
};

struct NoteMessage
{
    // Counted from the start of the track, not from the message before.
    uint64_t tick;
    bool on;
    int note;
    int velocity;
    int channel;
};

struct TempoChange
{
    uint64_t tick;
    // Microseconds per quarter note.
    uint32_t tempo;
};

struct Track
{
    // Only the track a recording is taken from keeps its notes: from its first note-on, with
    // note 0 (which a recording cannot hold) counted among the other messages.
    bool keepNotes = false;
    // Set by any note message, even a note-off or note 0 and even when keepNotes is false, so a
    // track can have this set and still keep no notes.
    bool hasNotes = false;
    std::vector<NoteMessage> notes;
    std::vector<TempoChange> tempos;
    // Time of the last event read, the end-of-track event included; it gives the last note its
    // gap.
    uint64_t endTick = 0;
    int otherMessages = 0;
};

constexpr const char* kTruncated = "the file is cut short or damaged";

// One place of the capacity is kept for the end marker, which recordingFromMidiFile appends after
// the notes.
std::string tooManyNotes()
{
    return "the track holds more notes than a recording can (" +
           std::to_string(Song::kRecordCapacity - 1) + " events)";
}

// One track chunk's events; an error text when its data cannot be read.
std::optional<std::string> readTrack(std::span<const uint8_t> data, Track& track)
{
    Reader in(data);
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    while (!in.atEnd()) {
        const std::optional<uint32_t> delta = in.variableLength();
        if (!delta)
            return kTruncated;
        tick += *delta;
        track.endTick = tick;
        // Only looked at, not consumed: under running status this byte is already the first data
        // byte. In 90 3C 40 00 3E 40 the delta 00 is followed by 3E, which is below 0x80, so 90
        // applies again.
        uint8_t status = in.peek().value_or(0);
        if (status < 0x80) {
            if (runningStatus == 0)
                return "a track uses running status before any status byte";
            status = runningStatus;
        } else {
            in.byte();
        }
        if (status == kMetaEvent) {
            const uint8_t type = in.byte();
            const std::optional<uint32_t> length = in.variableLength();
            if (!length)
                return kTruncated;
            const std::span<const uint8_t> body = in.take(*length);
            if (in.failed())
                return kTruncated;
            // Anything after this event in the chunk is ignored; endTick already includes its
            // delta time.
            if (type == kMetaEndOfTrack)
                return std::nullopt;
            // The value is a 24-bit big-endian number: 07 A1 20 is 500,000 microseconds a quarter.
            // A tempo of 0 is dropped, as all ticks under it would fall on the same moment.
            if (type == kMetaTempo && body.size() == 3) {
                const uint32_t tempo =
                    (uint32_t{body[0]} << 16) | (uint32_t{body[1]} << 8) | body[2];
                if (tempo > 0)
                    track.tempos.push_back({tick, tempo});
            }
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            const std::optional<uint32_t> length = in.variableLength();
            // The comma makes take run first, so that failed() tells whether the body was there in
            // full.
            if (!length || (in.take(*length), in.failed()))
                return kTruncated;
            // The next event must bring its own status byte.
            runningStatus = 0;
            ++track.otherMessages;
            continue;
        }
        // The values of this range that a file may hold, 0xF0, 0xF7 and 0xFF, were handled above.
        if (status >= 0xF0)
            return "a track holds a message that does not belong in a MIDI file";
        runningStatus = status;
        const int kind = status & 0xF0;
        // Program change (0xC0) and channel pressure (0xD0) carry one data byte; the second then
        // stays 0 and passes the range check below.
        const int dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        std::array<uint8_t, 2> bytes{};
        for (int i = 0; i < dataBytes; ++i)
            bytes[static_cast<size_t>(i)] = in.byte();
        if (in.failed())
            return kTruncated;
        if (bytes[0] > 0x7F || bytes[1] > 0x7F)
            return "a track holds a message with a broken data byte";
        if (kind == 0x90 || kind == 0x80) {
            // A note-on with velocity 0 is a note-off by the MIDI standard.
            const bool on = kind == 0x90 && bytes[1] != 0;
            // Set before the keepNotes test, so that tracks whose notes are not kept are still
            // counted as ignored.
            track.hasNotes = true;
            if (!track.keepNotes)
                continue;
            if (bytes[0] == 0) {
                ++track.otherMessages;
                continue;
            }
            // Note-offs before the first note end nothing.
            if (track.notes.empty() && !on)
                continue;
            // Refused before the notes are copied: a file may hold millions.
            if (track.notes.size() + 1 >= static_cast<size_t>(Song::kRecordCapacity))
                return tooManyNotes();
            track.notes.push_back({tick, on, bytes[0], bytes[1], status & 0x0F});
        } else {
            ++track.otherMessages;
        }
    }
    // A track without its end-of-track event still gives what it holds.
    return std::nullopt;
}

// Turns ticks into microseconds by the file's timing: the tempo map of a file in quarter
// notes, or a fixed rate of a file in SMPTE frames.
class TickClock
{
public:
    // The division must have passed validDivision, since the conversions divide by the values
    // taken from it.
    TickClock(uint16_t division, std::vector<TempoChange> tempos) : mTempos(std::move(tempos))
    {
        // The sort is stable, so of several changes at one tick the last in track order is the one
        // that applies after it.
        std::stable_sort(
            mTempos.begin(), mTempos.end(),
            [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
        if ((division & 0x8000) != 0) {
            // The high byte is the negative frame rate. 0xE728 gives 25 frames of 40 ticks, or
            // 1000 ticks a second, stored as 1,001,000. The factor 1001 keeps 30000/1001 frames a
            // second a whole number too.
            const int framesPerSecond = -static_cast<int8_t>(division >> 8);
            const int ticksPerFrame = division & 0xFF;
            // 29 stands for 29.97 frames a second (30 frames, dropped ones aside).
            mTicksPerSecondTimes1001 =
                framesPerSecond == 29 ? uint64_t{30000} * static_cast<uint64_t>(ticksPerFrame)
                                      : uint64_t{1001} * static_cast<uint64_t>(framesPerSecond) *
                                            static_cast<uint64_t>(ticksPerFrame);
        } else {
            mTicksPerQuarter = division;
        }
        // Where each tempo change falls, worked out once: a conversion then looks up the last
        // change before its tick instead of walking the whole map (a file may hold many).
        mChangeAt.reserve(mTempos.size());
        uint64_t at = 0;
        uint64_t fromTick = 0;
        uint64_t tempo = kMidiFileTempo;
        for (const TempoChange& change : mTempos) {
            at += span(change.tick - fromTick, tempo);
            mChangeAt.push_back(at);
            fromTick = change.tick;
            tempo = change.tempo;
        }
    }

    [[nodiscard]] uint64_t microseconds(uint64_t tick) const
    {
        // A nonzero value marks SMPTE timing, where tempo changes play no part. At 1000 ticks a
        // second, tick 1 gives (1,001,000,000 + 500,500) / 1,001,000 = 1000 microseconds.
        if (mTicksPerSecondTimes1001 != 0)
            return (tick * 1'001'000'000 + mTicksPerSecondTimes1001 / 2) / mTicksPerSecondTimes1001;
        // The changes before tick (one at tick takes effect from it on, so counts for nothing).
        const auto after = std::partition_point(
            mTempos.begin(), mTempos.end(), [tick](const TempoChange& c) { return c.tick < tick; });
        // Until the first change the default tempo applies.
        if (after == mTempos.begin())
            return span(tick, kMidiFileTempo);
        const size_t last = static_cast<size_t>(after - mTempos.begin()) - 1;
        // With 480 ticks a quarter and changes to 500,000 at tick 0 and 250,000 at tick 960,
        // mChangeAt holds 0 and 1,000,000. Tick 1440 then gives 1,000,000 + 480 * 250,000 / 480 =
        // 1,250,000.
        return mChangeAt[last] + span(tick - mTempos[last].tick, mTempos[last].tempo);
    }

private:
    [[nodiscard]] uint64_t span(uint64_t ticks, uint64_t tempo) const
    {
        return (ticks * tempo + mTicksPerQuarter / 2) / mTicksPerQuarter;
    }

    std::vector<TempoChange> mTempos;
    std::vector<uint64_t> mChangeAt; // microseconds at each change of mTempos
    // Stays 1 in a SMPTE file, so that filling mChangeAt does not divide by zero.
    uint64_t mTicksPerQuarter = 1;
    uint64_t mTicksPerSecondTimes1001 = 0;
};

// Accepts a nonzero number of ticks a quarter, or one of the four SMPTE frame rates with a nonzero
// number of ticks a frame.
bool validDivision(uint16_t division)
{
    if ((division & 0x8000) == 0)
        return division != 0;
    const int framesPerSecond = -static_cast<int8_t>(division >> 8);
    const bool knownRate = framesPerSecond == 24 || framesPerSecond == 25 ||
                           framesPerSecond == 29 || framesPerSecond == 30;
    return knownRate && (division & 0xFF) != 0;
}

int32_t gapOf(uint64_t microseconds)
{
    // A gap beyond the recording's 32-bit field plays as the longest it holds, as a recording's.
    return static_cast<int32_t>(std::min<uint64_t>(
        microseconds, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

} // namespace

FileResult readMidiFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    const FileResult tooLarge{false,
                              "the file is larger than " +
                                  std::to_string(kMidiFileMaxBytes / (1024 * 1024)) +
                                  " MiB, more than any recording holds",
                              FileProblem::Other};
    // The size first, so that a huge file is not read at all; what is read is checked too,
    // for a file that grows meanwhile.
    std::error_code error;
    // An error here is not reported: the read below goes ahead and its result tells the caller.
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > kMidiFileMaxBytes) {
        bytes.clear();
        return tooLarge;
    }
    // The one byte beyond the limit lets the check below tell a file that is too long from one
    // exactly at the limit.
    const FileResult read = readFileBytes(path, kMidiFileMaxBytes + 1, bytes);
    if (read.ok && bytes.size() > kMidiFileMaxBytes) {
        bytes.clear();
        return tooLarge;
    }
    return read;
}

std::vector<uint8_t> recordingToMidiFile(std::span<const SongEvent> events, int channel,
                                         std::string_view trackName)
{
    // The channel is ORed into the status bytes, so it must stay within the low four bits.
    const int ch = std::clamp(channel, 0, 15);
    std::vector<uint8_t> track;
    if (!trackName.empty()) {
        track.insert(track.end(), {0x00, kMetaEvent, kMetaTrackName});
        putVariableLength(track, static_cast<uint32_t>(trackName.size()));
        track.insert(track.end(), trackName.begin(), trackName.end());
    }
    track.insert(track.end(),
                 {0x00, kMetaEvent, kMetaTempo, 0x03, static_cast<uint8_t>(kMidiFileTempo >> 16),
                  static_cast<uint8_t>(kMidiFileTempo >> 8), static_cast<uint8_t>(kMidiFileTempo)});

    // Note-ons of each note not yet ended by a note-off.
    std::array<int, 128> held{};
    uint64_t now = 0;       // microseconds since the first event
    uint64_t lastTicks = 0; // of the last event written
    auto putAt = [&](uint64_t microseconds) {
        // The delta is taken between rounded absolute times. It is capped at the largest four-byte
        // quantity, the longest that variableLength reads back; lastTicks still takes the full
        // time, so later deltas are not shifted.
        const uint64_t ticks = ticksOf(microseconds);
        putVariableLength(track,
                          static_cast<uint32_t>(std::min<uint64_t>(ticks - lastTicks, 0x0FFFFFFF)));
        lastTicks = ticks;
    };
    for (const SongEvent& event : events) {
        if (event.note == kRecordingEnd)
            break;
        // Note 0 is no note of a recording (it ends one): only its time counts.
        if (event.note > 0 && event.note <= 127) {
            // Called only for events that are written: the time of skipped ones gathers in now and
            // goes into the next delta.
            putAt(now);
            const auto note = static_cast<uint8_t>(event.note);
            if (event.velocity > 0) {
                track.push_back(static_cast<uint8_t>(0x90 | ch));
                track.push_back(note);
                track.push_back(static_cast<uint8_t>(std::min(event.velocity, 127)));
                ++held[note];
            } else {
                track.push_back(static_cast<uint8_t>(0x80 | ch));
                track.push_back(note);
                track.push_back(kReleaseVelocity);
                // A note-off without a note-on is written too, but must not take the count below
                // 0.
                held[note] = std::max(0, held[note] - 1);
            }
        }
        // An event's duration is the time until the next event, so it is added after writing. A
        // note-on lasting 500,000 and its note-off lasting 250,000 are written at 0 and 500,000,
        // and the track ends at 750,000.
        now += static_cast<uint64_t>(std::max<int32_t>(event.duration, 0));
    }
    // Notes still sounding at the end get one note-off per open note-on, all at the final time, so
    // that none hangs in a player.
    for (size_t note = 0; note < held.size(); ++note) {
        for (; held[note] > 0; --held[note]) {
            putAt(now);
            track.insert(track.end(), {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(note),
                                       kReleaseVelocity});
        }
    }
    // Keeps the gap after the last event, which the reader gets back through endTick.
    putAt(now);
    track.insert(track.end(), {kMetaEvent, kMetaEndOfTrack, 0x00});

    std::vector<uint8_t> file;
    file.insert(file.end(), {'M', 'T', 'h', 'd'});
    putU32(file, 6);
    putU16(file, 0); // one track
    putU16(file, 1);
    putU16(file, kMidiFileDivision);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The chunk's length stands before its data, which is why the track is built apart first.
    putU32(file, static_cast<uint32_t>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

MidiFileReadResult recordingFromMidiFile(std::span<const uint8_t> bytes)
{
    MidiFileReadResult result;
    Reader in(bytes);
    const std::span<const uint8_t> magic = in.take(4);
    // failed() must be tested first: the empty span of a failed take would compare equal.
    if (in.failed() || !std::equal(magic.begin(), magic.end(), "MThd")) {
        result.error = "not a Standard MIDI File";
        return result;
    }
    const uint32_t headerLength = in.number(4);
    // Shorter than 6 would make the subtraction below wrap around; a longer header is accepted and
    // its extra bytes are skipped.
    if (in.failed() || headerLength < 6 || headerLength > in.left()) {
        result.error = kTruncated;
        return result;
    }
    const uint16_t format = static_cast<uint16_t>(in.number(2));
    const uint16_t trackCount = static_cast<uint16_t>(in.number(2));
    const uint16_t division = static_cast<uint16_t>(in.number(2));
    (void)in.take(headerLength - 6);
    if (format == 2) {
        result.error = "a type 2 MIDI file holds separate patterns, not one piece: only type 0 and "
                       "type 1 files can be imported";
        return result;
    }
    if (format > 2) {
        result.error = "a MIDI file of an unknown type (" + std::to_string(format) + ")";
        return result;
    }
    if (!validDivision(division)) {
        result.error = "the file's timing (its division) is not valid";
        return result;
    }

    std::vector<Track> tracks;
    // Only MTrk chunks count towards trackCount, and bytes after the last expected track are not
    // looked at.
    while (!in.atEnd() && tracks.size() < trackCount) {
        const std::span<const uint8_t> id = in.take(4);
        const uint32_t length = in.number(4);
        if (in.failed() || length > in.left()) {
            result.error = kTruncated;
            return result;
        }
        const std::span<const uint8_t> data = in.take(length);
        // Chunks of other kinds are skipped, as the format asks of readers.
        if (!std::equal(id.begin(), id.end(), "MTrk"))
            continue;
        Track track;
        // True until some track has shown a note message, so a first track with tempos only leaves
        // the notes to a later one.
        track.keepNotes =
            std::none_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.hasNotes; });
        if (const std::optional<std::string> error = readTrack(data, track)) {
            result.error = *error;
            return result;
        }
        tracks.push_back(std::move(track));
    }
    if (tracks.size() < trackCount) {
        result.error = kTruncated;
        return result;
    }

    // A tempo change in any track applies to the whole piece, so all are gathered before any tick
    // is converted.
    std::vector<TempoChange> tempos;
    for (const Track& track : tracks)
        tempos.insert(tempos.end(), track.tempos.begin(), track.tempos.end());
    const TickClock clock(division, std::move(tempos));

    const Track* taken = nullptr;
    for (const Track& track : tracks) {
        if (!track.hasNotes)
            continue;
        // The first track with note messages is also the one that was read with keepNotes set.
        if (taken == nullptr)
            taken = &track;
        else
            ++result.ignoredTracks;
    }
    // A file without notes is a success with no events, not even an end marker.
    result.ok = true;
    if (taken == nullptr)
        return result;
    result.ignoredMessages = taken->otherMessages;

    // The recording starts with its first note, which the track kept first.
    const std::vector<NoteMessage>& notes = taken->notes;
    // Happens when the track held only note-offs or note 0.
    if (notes.empty())
        return result;
    const auto first = notes.begin();
    const size_t count = notes.size();
    std::bitset<16> channels;
    result.events.reserve(count + 1);
    // Starting at the first note's own time drops the silence before it.
    uint64_t until = clock.microseconds(first->tick);
    for (auto it = first; it != notes.end(); ++it) {
        const auto next = it + 1;
        const uint64_t at = until;
        // Each gap runs to the next message, the last one to the end of the track. With 480 ticks
        // a quarter at 500,000 microseconds, a note-on at tick 480 and its note-off at 960, where
        // the track ends, get gaps of 500,000 and 0.
        until = clock.microseconds(next != notes.end() ? next->tick
                                                       : std::max(taken->endTick, it->tick));
        result.events.push_back({it->note, gapOf(until - at), it->on ? it->velocity : 0, 0});
        // Events carry no channel: notes of all channels go into one recording, and only the
        // number of different channels is reported.
        channels.set(static_cast<size_t>(it->channel));
    }
    result.events.push_back({kRecordingEnd, Song::kEndMarkerGap, 0, 0});
    result.channels = static_cast<int>(channels.count());
    return result;
}
