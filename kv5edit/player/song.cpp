#include "player/song.h"

#include "ovcore/debug.h"
#include "midi/dlgbridge.h"

#include <algorithm>
#include <new>
#include <string>

Song::Song() : Song(steadyTickSource()) {}

Song::Song(const TickSource& recorderTicks) : mClock(recorderTicks) {}

uint64_t Song::scriptEventLength(int32_t divisor, int tempo)
{
    tempo = std::clamp(tempo, kMinTempo, kMaxTempo);
    // A divisor below 1 would divide by zero; such an entry lasts a whole note.
    const uint64_t whole = static_cast<uint64_t>(1'000'000 / tempo) * 100;
    return whole / static_cast<uint64_t>(std::max<int32_t>(divisor, 1));
}

uint64_t Song::recordedEventLength(int32_t gap, int tempo)
{
    tempo = std::clamp(tempo, kMinTempo, kMaxTempo);
    return static_cast<uint64_t>(std::max<int32_t>(gap, 0)) * 100 / static_cast<uint64_t>(tempo);
}

std::span<const SongEvent> Song::events() const
{
    if (isTakingEvents())
        return {mEvents.data(), static_cast<size_t>(mPosition)};
    return {mEvents.data(), std::min(mEvents.size(), static_cast<size_t>(std::max(mCount, 0)))};
}

bool Song::loadScript(const SongScript& script)
{
    clearSong(nullptr);
    mRecordedTiming = false;

    size_t events = 0;
    for (const SongScriptEntry& entry : script.entries) {
        if (entry.code < 0)
            break;
        if (entry.code <= 127)
            ++events;
    }
    if (events == 0)
        return false;
    try {
        mEvents.assign(events, SongEvent{});
    } catch (const std::bad_alloc&) {
        mEvents = {};
        return false;
    }

    int32_t transpose = 0;
    int32_t velocity = 100;
    size_t written = 0;
    for (const SongScriptEntry& entry : script.entries) {
        if (entry.code < 0)
            break;
        if (entry.code == 0)
            mEvents[written++] = {0, entry.value, velocity, 0};
        else if (entry.code <= 127)
            mEvents[written++] = {transpose + entry.code, entry.value, velocity, 0};
        else if (entry.code == kScriptTranspose)
            transpose = entry.value;
        else if (entry.code == kScriptVelocity)
            velocity = entry.value;
    }
    mCount = static_cast<int>(written);
    mEvents[0].remaining = kNotStarted;
    return true;
}

bool Song::loadRecording(const Song* source)
{
    clearSong(nullptr);
    // A recording still in progress is all capacity and no end marker yet.
    if (source == nullptr || !source->hasEvents() || source->isTakingEvents())
        return false;
    const std::span<const SongEvent> from = source->events();
    try {
        mEvents.assign(from.begin(), from.end());
    } catch (const std::bad_alloc&) {
        mEvents = {};
        return false;
    }
    mRecordedTiming = source->mRecordedTiming;
    mCount = static_cast<int>(from.size());
    mEvents[0].remaining = kNotStarted;
    return true;
}

bool Song::setRecordedEvents(std::span<const SongEvent> events)
{
    clearSong(nullptr);
    const auto end = std::find_if(events.begin(), events.end(),
                                  [](const SongEvent& e) { return e.note <= 0; });
    if (end == events.begin())
        return false;
    try {
        mEvents.assign(events.begin(), end);
        mEvents.push_back({kRecordingEnd, kEndMarkerGap, 0, 0});
    } catch (const std::bad_alloc&) {
        mEvents = {};
        return false;
    }
    for (SongEvent& event : mEvents)
        event.remaining = 0;
    mRecordedTiming = true;
    mCount = static_cast<int>(mEvents.size());
    return true;
}

void Song::clearSong(DlgBridge* bridge)
{
    if (!mEvents.empty()) {
        if (mSoundingNote != -1 && bridge != nullptr) {
            bool changed = false;
            bridge->noteOff(mSoundingNote, 0, changed);
            if (changed)
                bridge->repaint();
        }
        mEvents = {};
    }
    mPosition = 0;
    mCount = 0;
    mSoundingNote = -1;
    mRecordedTiming = false;
    mRecording = false;
    mStopped = false;
    mPaused = false;
    mFull = false;
    mPauseOffset = 0;
}

uint64_t Song::lengthOf(const SongEvent& event, int tempo) const
{
    return mRecordedTiming ? recordedEventLength(event.duration, tempo)
                           : scriptEventLength(event.duration, tempo);
}

void Song::beginEvent(SongEvent& event, DlgBridge& bridge, bool& changed, int tempo,
                      uint64_t due)
{
    event.remaining = lengthOf(event, tempo);
    bool c = false;
    auto on = [&bridge, &c, due](int note, int velocity) {
        if (due != 0)
            bridge.noteOnAt(note, velocity, due, c);
        else
            bridge.noteOn(note, velocity, c);
    };
    auto off = [&bridge, &c, due](int note, int velocity) {
        if (due != 0)
            bridge.noteOffAt(note, velocity, due, c);
        else
            bridge.noteOff(note, velocity, c);
    };
    if (mRecordedTiming) {
        // Recorded notes end by their own note-off events; the end marker silences what is left.
        if (event.note <= 0)
            bridge.allNotesOff();
        else if (event.velocity > 0)
            on(event.note, event.velocity);
        else
            off(event.note, event.velocity);
    } else if (event.note > 0) {
        on(event.note, event.velocity);
        mSoundingNote = event.note;
    } else {
        mSoundingNote = -1;
    }
    changed |= c;
}

void Song::advance(DlgBridge& bridge, uint64_t elapsedMicroseconds, bool& changed, int tempo,
                   uint64_t dueAtEnd)
{
    tempo = std::clamp(tempo, kMinTempo, kMaxTempo);
    if (!hasEvents() || isTakingEvents())
        return;

    SongEvent* current = &mEvents[static_cast<size_t>(mPosition)];
    if (current->remaining == kNotStarted) {
        // The first event starts on the first tick after loading; the time of this tick is not
        // used.
        beginEvent(*current, bridge, changed, tempo, dueAtEnd);
        return;
    }

    // Events too short to last a microsecond at this tempo take no time; a whole round of
    // them would never use up the elapsed time.
    int emptyEvents = 0;
    uint64_t elapsed = elapsedMicroseconds;
    while (elapsed > 0 && emptyEvents < mCount) {
        if (current->remaining < elapsed) {
            elapsed -= current->remaining;
            current->remaining = 0;
        } else {
            current->remaining -= elapsed;
            elapsed = 0;
        }
        if (current->remaining > 0)
            continue;

        // What follows begins where this event ended: elapsed is what is left of the time.
        const uint64_t due = dueAtEnd != 0 && dueAtEnd > elapsed ? dueAtEnd - elapsed : dueAtEnd;
        if (!mRecordedTiming && mSoundingNote != -1) {
            bool c = false;
            if (due != 0)
                bridge.noteOffAt(mSoundingNote, 0, due, c);
            else
                bridge.noteOff(mSoundingNote, 0, c);
            changed |= c;
            mSoundingNote = -1;
        }
        // The song repeats until it is stopped.
        mPosition = mPosition + 1 >= mCount ? 0 : mPosition + 1;
        current = &mEvents[static_cast<size_t>(mPosition)];
        beginEvent(*current, bridge, changed, tempo, due);
        emptyEvents = current->remaining == 0 ? emptyEvents + 1 : 0;
    }
}

bool Song::startRecording()
{
    if (mRecording || !mEvents.empty())
        return false;
    mPosition = 0;
    try {
        // The whole capacity at once, so that recording a note never allocates.
        mEvents.assign(kRecordCapacity, SongEvent{});
    } catch (const std::bad_alloc&) {
        mEvents = {};
        mCount = 0;
        return false;
    }
    mCount = kRecordCapacity;
    mRecordedTiming = true;
    mRecording = true;
    mStopped = false;
    mPaused = false;
    mFull = false;
    mPauseOffset = 0;
    mEventBeforeRestart = 0;
    mSoundingNote = -1;
    return true;
}

bool Song::hasRoomForEvent()
{
    // The last place is kept for the end marker.
    if (mPosition < kRecordCapacity - 1)
        return true;
    mFull = true;
    return false;
}

int32_t Song::takeGap(uint64_t earlierMicroseconds)
{
    // While paused the clock still runs through the pause, which must not count.
    const uint64_t elapsed = mPaused ? 0 : mClock.elapsedMicroseconds(true);
    // From the previous event to this one: the clock counts from its restart, which came a
    // little after the previous event and a little after this one.
    const uint64_t since = elapsed + mPauseOffset + mEventBeforeRestart;
    const uint64_t gap = since > earlierMicroseconds ? since - earlierMicroseconds : 0;
    mPauseOffset = 0;
    mEventBeforeRestart = std::min(earlierMicroseconds, since);
    // A gap beyond the 32-bit field plays as the longest gap the field holds.
    return static_cast<int32_t>(std::min<uint64_t>(gap, std::numeric_limits<int32_t>::max()));
}

void Song::writeEvent(int note, int32_t gap, int velocity)
{
    mEvents[static_cast<size_t>(mPosition)] = {note, gap, velocity, 0};
    ++mPosition;
}

bool Song::recordNoteOn(int note, int velocity, uint64_t earlierMicroseconds)
{
    if (!isTakingEvents() || mPaused)
        return true;
    if (!hasRoomForEvent())
        return false;
    if (mPosition == 0) {
        // The time before the first note is not part of the recording, nor any pause in it.
        mClock.restart();
        mPauseOffset = 0;
        mEventBeforeRestart = earlierMicroseconds;
    } else {
        mEvents[static_cast<size_t>(mPosition - 1)].duration = takeGap(earlierMicroseconds);
    }
    writeEvent(note, kPlaceholderGap, velocity);
    return true;
}

bool Song::recordNoteOff(int note, int /*velocity*/, uint64_t earlierMicroseconds)
{
    // A note-off before the first note-on has nothing to end; the release velocity is not kept.
    if (!isTakingEvents() || mPaused || mPosition == 0)
        return true;
    if (!hasRoomForEvent())
        return false;
    mEvents[static_cast<size_t>(mPosition - 1)].duration = takeGap(earlierMicroseconds);
    writeEvent(note, kPlaceholderGap, 0);
    return true;
}

void Song::pauseRecording()
{
    if (!isTakingEvents() || mPaused)
        return;
    // Added up, so that a second pause keeps the time played before the first one.
    mPauseOffset += mClock.elapsedMicroseconds(true);
    mPaused = true;
}

void Song::resumeRecording()
{
    if (!isTakingEvents() || !mPaused)
        return;
    mPaused = false;
    mClock.restart();
}

bool Song::isPaused() const
{
    return isTakingEvents() && mPaused;
}

void Song::stopRecording()
{
    if (!isTakingEvents())
        return;
    if (mPosition > 0) {
        mEvents[static_cast<size_t>(mPosition - 1)].duration = takeGap(0);
        writeEvent(kRecordingEnd, kEndMarkerGap, 0);
    }
    mCount = mPosition;
    mPosition = 0;
    mStopped = true;
    mPaused = false;
}

void Song::compact()
{
    if (mEvents.empty() || mCount <= 0 || isTakingEvents())
        return;
    try {
        std::vector<SongEvent> exact(mEvents.begin(), mEvents.begin() + mCount);
        mEvents.swap(exact);
    } catch (const std::bad_alloc&) {
        Debug::print("recording kept in its full storage: no memory to compact it\n");
    }
}

Song& playerA()
{
    static Song player;
    return player;
}

Song& playerB()
{
    static Song player;
    return player;
}

std::string recordingItemText(int number)
{
    return "Recording #" + std::to_string(number);
}
