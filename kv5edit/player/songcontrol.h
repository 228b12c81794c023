#pragma once
#include "player/highresclock.h"
#include "player/song.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DlgBridge;

// The test-song part of the main window without its widgets: the song list with the
// recordings made in this run, the Start, Pause and Record buttons as a state machine, the
// recorder and the player clock. The window forwards button clicks and its 5 ms timer here,
// then shows the captions, enabled states and list it reads back, and runs its timer while
// isTimerRunning() says so.
class SongControl
{
public:
    enum class State
    {
        Idle,
        Playing,
        PlayingPaused,
        Recording,
        RecordingPaused
    };

    static constexpr int kBassItem = 0;
    static constexpr int kThemeItem = 1;
    static constexpr int kBassThemeItem = 2;
    static constexpr int kSongTimerId = 1;
    static constexpr int kSongTimerMilliseconds = 5;

    // Plays into player A and B; the player clock and every recorder read ticks.
    SongControl(Song& playerA, Song& playerB, const TickSource& ticks);
    SongControl();
    SongControl(const SongControl&) = delete;
    SongControl& operator=(const SongControl&) = delete;

    void pressStart(DlgBridge& bridge);
    void pressPause();
    void pressRecord();
    // Stops a recording and then playback, as before a firmware upload; the caller then
    // silences the instrument.
    void stopPlayingAndRecording(DlgBridge& bridge);
    // One tick of the song timer; true when the on-screen keyboard changed. With a time
    // (not 0) of the clock the instrument hears by, the songs run on that clock and every
    // note goes out with its exact due time on it, lead after the screen shows it.
    [[nodiscard]] bool onSongTimer(DlgBridge& bridge, int tempo, uint64_t nowMicroseconds = 0,
                                   uint64_t leadMicroseconds = 0);

    [[nodiscard]] State state() const;
    [[nodiscard]] bool isTimerRunning() const { return mTimerRunning; }
    [[nodiscard]] const std::string& startCaption() const { return mStartCaption; }
    [[nodiscard]] const std::string& pauseCaption() const { return mPauseCaption; }
    [[nodiscard]] bool isPauseEnabled() const { return mPauseEnabled; }
    [[nodiscard]] bool isRecordEnabled() const { return mRecordEnabled; }

    [[nodiscard]] int itemCount() const { return static_cast<int>(mItems.size()); }
    [[nodiscard]] const std::string& itemText(int index) const
    {
        return mItems[static_cast<size_t>(index)].text;
    }
    [[nodiscard]] int selection() const { return mSelection; }
    void select(int index);

    // Recordings in the list: "Recording #n", each with its number. A finished recording takes
    // the number after the highest in the list, so that none repeats after a delete; past
    // kMaxRecordingNumber, the lowest number that is free.
    [[nodiscard]] bool isRecordingItem(int index) const;
    // The recording in memory; none for one kept from an earlier run, which is read when it
    // is wanted (see setRecordingReader).
    [[nodiscard]] const Song* recordingAt(int index) const;
    [[nodiscard]] int recordingNumber(int index) const;
    // Appends a recording made or imported in this run, or (without one) a recording kept from
    // an earlier run; the new item's index. name is what the list shows ("Recording #n" when
    // empty): an imported file's name.
    int addRecording(int number, std::unique_ptr<Song> recording, std::string name = {});
    [[nodiscard]] int nextRecordingNumber() const;
    // Reads a kept recording into a song when it is played; false when it cannot be (the
    // reader tells the user why).
    void setRecordingReader(std::function<bool(int number, Song& into)> reader)
    {
        mReadRecording = std::move(reader);
    }
    // Takes a recording out of the list; the selection stays on the item before it.
    bool removeRecording(int index);
    // Told the index of every recording that joins the list when a recording stops.
    void setRecordingFinished(std::function<void(int index)> call)
    {
        mRecordingFinished = std::move(call);
    }

    // Present exactly while a recording is in progress; the window's noteOn and noteOff
    // record through it.
    [[nodiscard]] Song* recorder() { return mRecorder.get(); }
    // The recording in progress found no room for a played event.
    [[nodiscard]] bool isRecorderFull() const { return mRecorder && mRecorder->isFull(); }

private:
    struct Item
    {
        std::string text;
        std::unique_ptr<Song> recording;
        int number = 0;
    };

    [[nodiscard]] bool isPlaying() const;
    bool stopRecordingIntoList();
    void stopPlaying(DlgBridge& bridge);
    [[nodiscard]] bool loadSelection();
    void startPlaying();
    void showIdle();

    Song& mPlayerA;
    Song& mPlayerB;
    const TickSource& mTicks;
    HighResClock mPlayerClock;
    uint64_t mTimedLast = 0; // the last tick on the instrument's clock; 0 before the first
    std::unique_ptr<Song> mRecorder;
    std::vector<Item> mItems;
    int mSelection = kBassItem;
    bool mPlaybackPaused = false;
    bool mTimerRunning = false;
    std::string mStartCaption = "Start";
    std::string mPauseCaption = "PAUSE";
    bool mPauseEnabled = false;
    bool mRecordEnabled = true;
    std::function<void(int index)> mRecordingFinished;
    std::function<bool(int number, Song& into)> mReadRecording;
};
