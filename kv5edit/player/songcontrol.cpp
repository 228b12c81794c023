/*
 * Turns button presses and timer ticks into playing and recording, and keeps the song list with
 * its selection and the button captions. What is going on follows from the objects themselves: a
 * recorder exists while recording, and a player holds events while playing. pressStart ends a
 * recording, stops playback or loads the selection, whichever applies. While a song plays,
 * onSongTimer hands the elapsed time to both players until stopPlaying empties them. A finished
 * recording moves from the recorder into the list and becomes the selection.
 */
#include "player/songcontrol.h"

#include <algorithm>

#include "midi/dlgbridge.h"

SongControl::SongControl(Song& playerA, Song& playerB, const TickSource& ticks)
    : mPlayerA(playerA), mPlayerB(playerB), mTicks(ticks), mPlayerClock(ticks)
{
    // The order matters: loadSelection picks the scripts by index, and whatever comes after
    // kBassThemeItem counts as a recording.
    mItems.push_back({"Bass", nullptr});
    mItems.push_back({"Theme", nullptr});
    mItems.push_back({"Bass+Theme", nullptr});
}

SongControl::SongControl() : SongControl(playerA(), playerB(), steadyTickSource()) {}

SongControl::State SongControl::state() const
{
    if (mRecorder)
        return mRecorder->isPaused() ? State::RecordingPaused : State::Recording;
    if (isPlaying())
        return mPlaybackPaused ? State::PlayingPaused : State::Playing;
    return State::Idle;
}

// A paused song still counts as playing, and since songs repeat, this stays true until the players
// are cleared.
bool SongControl::isPlaying() const
{
    return mPlayerA.hasEvents() || mPlayerB.hasEvents();
}

void SongControl::select(int index)
{
    if (index >= 0 && index < itemCount())
        mSelection = index;
}

bool SongControl::isRecordingItem(int index) const
{
    return index > kBassThemeItem && index < itemCount();
}

// Null for a built-in item, but also for a recording that is not held in memory and is read when
// played.
const Song* SongControl::recordingAt(int index) const
{
    return isRecordingItem(index) ? mItems[static_cast<size_t>(index)].recording.get() : nullptr;
}

int SongControl::recordingNumber(int index) const
{
    return isRecordingItem(index) ? mItems[static_cast<size_t>(index)].number : 0;
}

int SongControl::nextRecordingNumber() const
{
    int highest = 0;
    for (const Item& item : mItems)
        highest = std::max(highest, item.number);
    // Gaps are not filled here: with 1, 2 and 5 in the list the next number is 6.
    if (highest < kMaxRecordingNumber)
        return highest + 1;
    // The numbers ran out at the top: the lowest one not in use (the list is far shorter).
    std::vector<int> used;
    for (const Item& item : mItems)
        if (item.number > 0)
            used.push_back(item.number);
    std::sort(used.begin(), used.end());
    int free = 1;
    // With 1, 2, 4 and the highest number in use, free goes from 1 to 2 to 3, and the loop ends at
    // 4, leaving 3.
    for (const int number : used) {
        if (number > free)
            break;
        free = number + 1;
    }
    return free;
}

// A null recording is allowed: loadSelection then reads it by its number. The selection stays as
// it is; the caller gets the new index.
int SongControl::addRecording(int number, std::unique_ptr<Song> recording, std::string name)
{
    mItems.push_back(
        {name.empty() ? recordingItemText(number) : std::move(name), std::move(recording), number});
    return itemCount() - 1;
}

bool SongControl::removeRecording(int index)
{
    if (!isRecordingItem(index))
        return false;
    mItems.erase(mItems.begin() + index);
    // Items behind the removed one move down by one, so a selection of 5 becomes 4 when item 3
    // goes and still means the same song. If the selected item itself is removed, the one before
    // it is selected.
    if (mSelection >= index)
        mSelection = std::max(mSelection - 1, static_cast<int>(kBassItem));
    return true;
}

void SongControl::showIdle()
{
    mStartCaption = "START";
    mPauseCaption = "PAUSE";
    mPauseEnabled = false;
    mRecordEnabled = true;
}

// Needs a recorder. The result tells whether a player holds a song, not whether a recording was
// kept.
bool SongControl::stopRecordingIntoList()
{
    showIdle();
    mRecorder->stopRecording();
    // A recording without notes has a count of 0 after the stop and is dropped without entering
    // the list.
    if (mRecorder->hasEvents()) {
        // The recorder reserved room for a million events; the list should hold no more than were
        // played.
        mRecorder->compact();
        // While nothing was deleted the number is that of the items before it minus 2.
        mSelection = addRecording(nextRecordingNumber(), std::move(mRecorder));
        if (mRecordingFinished)
            mRecordingFinished(mSelection);
    }
    // Matters for the dropped recording; a kept one was already moved out, so the callback above
    // no longer sees a recorder.
    mRecorder.reset();
    return isPlaying();
}

void SongControl::stopPlaying(DlgBridge& bridge)
{
    mTimerRunning = false;
    // Notes handed over ahead of their time must not sound after the stop.
    bridge.cancelTimedNotes();
    bridge.allNotesOff();
    // Emptying both players is what makes isPlaying false.
    mPlayerA.clearSong(&bridge);
    mPlayerB.clearSong(&bridge);
    showIdle();
    mPlaybackPaused = false;
}

bool SongControl::loadSelection()
{
    switch (mSelection) {
    case kBassItem:
        (void)mPlayerA.loadScript(bassScript());
        break;
    case kThemeItem:
        (void)mPlayerA.loadScript(themeScript());
        break;
    case kBassThemeItem:
        (void)mPlayerA.loadScript(bassScript());
        (void)mPlayerB.loadScript(themeScript());
        break;
    default: {
        const Item& item = mItems[static_cast<size_t>(mSelection)];
        if (item.recording) {
            (void)mPlayerA.loadRecording(item.recording.get());
        } else if (mReadRecording) {
            // Read for this play only: a kept recording costs memory while it plays.
            Song kept;
            // loadRecording copies the events into the player, so kept may go at the end of this
            // block.
            if (mReadRecording(item.number, kept))
                (void)mPlayerA.loadRecording(&kept);
        }
        break;
    }
    }
    // A player that could not load stays empty; whatever did load plays.
    return isPlaying();
}

void SongControl::startPlaying()
{
    mStartCaption = "STOP";
    mPauseCaption = "PAUSE";
    mPauseEnabled = true;
    mRecordEnabled = false;
    mTimerRunning = true;
    mPlaybackPaused = false;
    mPlayerClock.restart();
    // Zero marks that no timed tick has come yet; onSongTimer then counts no elapsed time for the
    // first one.
    mTimedLast = 0;
}

void SongControl::pressStart(DlgBridge& bridge)
{
    if (mRecorder) {
        if (stopRecordingIntoList())
            startPlaying();
        return;
    }
    if (isPlaying()) {
        stopPlaying(bridge);
        return;
    }
    if (loadSelection())
        startPlaying();
}

void SongControl::pressPause()
{
    if (mRecorder) {
        if (mRecorder->isPaused()) {
            mPauseCaption = "PAUSE REC";
            mRecorder->resumeRecording();
        } else {
            mPauseCaption = "RESUME REC";
            mRecorder->pauseRecording();
        }
        return;
    }
    // The button is disabled while idle.
    if (!isPlaying())
        return;
    // The timer keeps running during a pause; onSongTimer looks at this flag and does not advance
    // the players.
    mPlaybackPaused = !mPlaybackPaused;
    mPauseCaption = mPlaybackPaused ? "RESUME" : "PAUSE";
}

void SongControl::pressRecord()
{
    // The button is disabled while a song plays.
    if (mRecorder || isPlaying())
        return;
    // It becomes mRecorder only once its storage is allocated, so a failure leaves the state and
    // captions idle.
    auto recorder = std::make_unique<Song>(mTicks);
    if (!recorder->startRecording())
        return;
    mRecorder = std::move(recorder);
    mStartCaption = "STOP REC";
    mPauseCaption = "PAUSE REC";
    mPauseEnabled = true;
    mRecordEnabled = false;
}

void SongControl::stopPlayingAndRecording(DlgBridge& bridge)
{
    // Each press ends one activity. isPlaying is asked again afterwards, because ending a
    // recording can leave a song playing, while a press when idle would start one.
    if (mRecorder)
        pressStart(bridge);
    if (isPlaying())
        pressStart(bridge);
}

bool SongControl::onSongTimer(DlgBridge& bridge, int tempo, uint64_t nowMicroseconds,
                              uint64_t leadMicroseconds)
{
    bool changed = false;
    uint64_t elapsed = mPlayerClock.elapsedMicroseconds(true);
    uint64_t dueAtEnd = 0;
    if (nowMicroseconds != 0) {
        // The first tick starts the first events; from then on the instrument's clock counts.
        elapsed = mTimedLast != 0 && nowMicroseconds > mTimedLast ? nowMicroseconds - mTimedLast
                                                                   : 0;
        // Also moved on while paused, so the pause is not made up for later. It never goes back:
        // after 5000, a reading of 4000 counts as no time, and 7000 then counts as 2000.
        mTimedLast = std::max(mTimedLast, nowMicroseconds);
        // From 1,000,000 to 1,010,000 with a lead of 20,000, 10,000 microseconds elapse and end at
        // 1,030,000; a note beginning 4,000 before that end is due at 1,026,000.
        dueAtEnd = mTimedLast + leadMicroseconds;
    }
    // While paused the time is dropped, so that playback goes on where it stopped.
    if (!mPlaybackPaused) {
        // Both players get the same elapsed time and due time, which keeps the two voices
        // together; an empty player returns at once.
        mPlayerA.advance(bridge, elapsed, changed, tempo, dueAtEnd);
        mPlayerB.advance(bridge, elapsed, changed, tempo, dueAtEnd);
    }
    return changed;
}
