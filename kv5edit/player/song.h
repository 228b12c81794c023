#pragma once
#include "player/highresclock.h"
#include "player/songscript.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

class DlgBridge;

// One event of a song. In a script-timed song duration is a note-length divisor and a note
// of 0 or below is a rest; in a recording duration is the gap to the next event in
// microseconds, velocity 0 is a note-off and note kRecordingEnd marks the end.
struct SongEvent
{
    int32_t note = 0;
    int32_t duration = 0;
    int32_t velocity = 0;
    uint64_t remaining = 0; // microseconds left while the event plays; kNotStarted before
};

inline constexpr uint64_t kNotStarted = std::numeric_limits<uint64_t>::max();
inline constexpr int32_t kRecordingEnd = -1;

// A sequence of note events played through the main window's DlgBridge, so that the keys on
// screen, the recorder and both outputs see every note like a played one. The same class is
// the recorder: a recording is a song with recorded timing.
class Song
{
public:
    static constexpr int kMinTempo = 15;
    static constexpr int kMaxTempo = 200;
    static constexpr int kRecordCapacity = 1'000'000; // end marker included
    static constexpr int32_t kPlaceholderGap = 500'000;
    static constexpr int32_t kEndMarkerGap = 1'000'000;

    Song();
    // The recorder measures its gaps with a clock on this counter.
    explicit Song(const TickSource& recorderTicks);
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Playing. A failed allocation leaves the song empty and returns false.
    [[nodiscard]] bool loadScript(const SongScript& script);
    [[nodiscard]] bool loadRecording(const Song* source);
    // Makes this song a finished recording of events (gaps in microseconds, velocity 0 a
    // note-off), as one read from a file; an end marker is added when they lack one.
    [[nodiscard]] bool setRecordedEvents(std::span<const SongEvent> events);
    void clearSong(DlgBridge* bridge);
    // Plays what falls due in the elapsed time. With dueAtEnd (not 0), each note goes out
    // with the time it is due on the wire: dueAtEnd is when the end of the elapsed time is,
    // so a note that begins r microseconds before the end is due at dueAtEnd - r.
    void advance(DlgBridge& bridge, uint64_t elapsedMicroseconds, bool& changed, int tempo,
                 uint64_t dueAtEnd = 0);

    // Recording.
    [[nodiscard]] bool startRecording();
    // False when the event was not taken because the recorder is full. earlier: how long
    // before now the note was played (an incoming note is recorded when it arrived, not when
    // the window got round to it).
    bool recordNoteOn(int note, int velocity, uint64_t earlierMicroseconds = 0);
    bool recordNoteOff(int note, int velocity, uint64_t earlierMicroseconds = 0);
    void pauseRecording();
    void resumeRecording();
    [[nodiscard]] bool isPaused() const;
    void stopRecording();
    void compact();
    // Set once a played event found no room; the recording keeps what it had.
    [[nodiscard]] bool isFull() const { return mFull; }
    [[nodiscard]] bool isTakingEvents() const { return mRecording && !mStopped; }

    [[nodiscard]] bool hasEvents() const { return !mEvents.empty() && mCount > 0; }
    [[nodiscard]] int position() const { return mPosition; }
    [[nodiscard]] int count() const { return mCount; }
    [[nodiscard]] int soundingNote() const { return mSoundingNote; }
    [[nodiscard]] bool hasRecordedTiming() const { return mRecordedTiming; }
    [[nodiscard]] bool isRecording() const { return mRecording; }
    // The events of a loaded song or a stopped recording.
    [[nodiscard]] std::span<const SongEvent> events() const;
    [[nodiscard]] size_t storageCapacity() const { return mEvents.capacity(); }

    // Microseconds an event lasts at a tempo in percent, limited to 15..200.
    [[nodiscard]] static uint64_t scriptEventLength(int32_t divisor, int tempo);
    [[nodiscard]] static uint64_t recordedEventLength(int32_t gap, int tempo);

private:
    uint64_t lengthOf(const SongEvent& event, int tempo) const;
    void beginEvent(SongEvent& event, DlgBridge& bridge, bool& changed, int tempo, uint64_t due);
    bool hasRoomForEvent();
    int32_t takeGap(uint64_t earlierMicroseconds);
    void writeEvent(int note, int32_t gap, int velocity);

    std::vector<SongEvent> mEvents;
    int mPosition = 0;
    int mCount = 0;
    int mSoundingNote = -1;
    bool mRecordedTiming = false;
    bool mRecording = false;
    bool mStopped = false;
    bool mPaused = false;
    bool mFull = false;
    HighResClock mClock;
    uint64_t mPauseOffset = 0;
    // How long before the clock's last restart the last recorded event happened.
    uint64_t mEventBeforeRestart = 0;
};

// The highest number a recording takes: its file name holds at most nine digits.
inline constexpr int kMaxRecordingNumber = 999'999'999;

// The text of a recording's item in the song list, "Recording #n".
[[nodiscard]] std::string recordingItemText(int number);

// The two song players of the program: A plays single scripts and recordings, B the second
// voice of "Bass+Theme".
Song& playerA();
Song& playerB();
