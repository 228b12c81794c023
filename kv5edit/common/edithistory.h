#pragma once
// Undo and redo over whole states of something the user edits (a sound program, a controller
// map). The owner records the state after every change; a change becomes one step, or grows
// the last step while the same control keeps changing (a slider dragged, a knob turned on a
// MIDI keyboard). Undo and redo hand back the state to restore; the owner restores it and
// tells the instrument. The state also remembers its clean point (stored, loaded or saved),
// so that the window can mark unsaved edits and the user can compare against it.
//
// A history may hold several starts (another program selected, a file loaded): each start is
// a step too, and the steps from one start to the next share a clean point and an origin
// (what the state was taken from: a program's number, a file). Undoing past a start brings
// back the clean point and origin from before it, so nothing edited earlier is lost.
//
// State must be copyable and comparable with ==; Origin copyable. Time is handed in; nothing
// here waits.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

struct NoOrigin
{
};

template <typename State, typename Origin = NoOrigin> class EditHistory
{
public:
    // A change that never joins another one (a paste, a load, a random program).
    static constexpr int kNoMerge = 0;
    // Changes of one control come together as one step while each follows the one before
    // within this time.
    static constexpr uint64_t kMergeWindowMicroseconds = 1'000'000;
    static constexpr size_t kMaxSteps = 500;

    explicit EditHistory(State start = State{}, Origin origin = Origin{})
    {
        reset(std::move(start), std::move(origin));
    }

    // A new start: every step is forgotten; the state is clean.
    void reset(State start, Origin origin = Origin{})
    {
        mStates.clear();
        mSegments.clear();
        mFirstSegment = 0;
        mSegments.push_back({start, std::move(origin)});
        mStates.push_back({std::move(start), kNoMerge, 0, 0, true});
        mPosition = 0;
        mMergeOpen = false;
    }

    // The thing now holds state. A difference from the state recorded last becomes a step
    // that can be undone; with the merge key of the step before (not kNoMerge) and within the
    // merge window, or with forceMerge (a slider still held), it joins that step instead.
    // Steps that were undone are dropped. Returns whether anything changed.
    bool record(const State& state, int mergeKey, uint64_t nowMicroseconds, bool forceMerge = false)
    {
        if (state == current())
            return false;
        dropRedo();
        Entry& last = mStates.back();
        const bool joins = mMergeOpen && mPosition > 0 && !last.startsSegment &&
                           mergeKey != kNoMerge && last.mergeKey == mergeKey &&
                           (forceMerge || nowMicroseconds - last.time <= kMergeWindowMicroseconds);
        if (joins) {
            last.state = state;
            last.time = nowMicroseconds;
            // Dragged back to where it started: no step is left.
            if (mStates[mPosition - 1].state == state) {
                mStates.pop_back();
                --mPosition;
                mMergeOpen = false;
            }
            return true;
        }
        mStates.push_back({state, mergeKey, nowMicroseconds, last.segment, false});
        ++mPosition;
        dropOldest();
        mMergeOpen = true;
        return true;
    }

    // Another start within the history: the thing now holds state, taken from origin, and is
    // clean. It is a step of its own (undone, the state, clean point and origin before it come
    // back); with the merge key of the start before (not kNoMerge) and within the merge window
    // it replaces that start instead, so that quick starts one after the other (programs
    // stepped through) are undone at once.
    void startAnew(const State& state, Origin origin, int mergeKey, uint64_t nowMicroseconds)
    {
        dropRedo();
        Entry& last = mStates.back();
        const bool joins = mMergeOpen && mPosition > 0 && last.startsSegment &&
                           mergeKey != kNoMerge && last.mergeKey == mergeKey &&
                           nowMicroseconds - last.time <= kMergeWindowMicroseconds;
        if (joins) {
            last.state = state;
            last.time = nowMicroseconds;
            segment() = {state, std::move(origin)};
            return;
        }
        mSegments.push_back({state, std::move(origin)});
        mStates.push_back({state, mergeKey, nowMicroseconds, mFirstSegment + mSegments.size() - 1,
                           true});
        ++mPosition;
        dropOldest();
        mMergeOpen = true;
    }

    // Ends the joining of changes into the last step: the next change is a step of its own.
    void seal() { mMergeOpen = false; }

    [[nodiscard]] bool canUndo() const { return mPosition > 0; }
    [[nodiscard]] bool canRedo() const { return mPosition + 1 < mStates.size(); }

    // The state before the last step, which the owner restores; nothing when there is none.
    [[nodiscard]] std::optional<State> undo()
    {
        if (!canUndo())
            return std::nullopt;
        --mPosition;
        mMergeOpen = false;
        return mStates[mPosition].state;
    }
    [[nodiscard]] std::optional<State> redo()
    {
        if (!canRedo())
            return std::nullopt;
        ++mPosition;
        mMergeOpen = false;
        return mStates[mPosition].state;
    }

    [[nodiscard]] const State& current() const { return mStates[mPosition].state; }
    [[nodiscard]] size_t undoCount() const { return mPosition; }
    [[nodiscard]] size_t redoCount() const { return mStates.size() - 1 - mPosition; }

    // The current state is the one stored or saved; a later change is a step of its own.
    void markClean()
    {
        segment().clean = current();
        mMergeOpen = false;
    }
    // The same, with the state now taken from origin (saved to another file).
    void markClean(Origin origin)
    {
        segment().origin = std::move(origin);
        markClean();
    }
    [[nodiscard]] bool isClean() const { return current() == segment().clean; }
    [[nodiscard]] const State& cleanState() const { return segment().clean; }
    // Where the current state was taken from.
    [[nodiscard]] const Origin& origin() const { return segment().origin; }
    // Every origin the history holds, to be mended where its source changed (a file renamed).
    template <typename Change> void changeOrigins(Change change)
    {
        for (Segment& s : mSegments)
            change(s.origin);
    }

private:
    struct Entry
    {
        State state;
        int mergeKey;
        uint64_t time;
        size_t segment; // counted from the first start ever made
        bool startsSegment;
    };
    // What the steps from one start to the next share.
    struct Segment
    {
        State clean;
        Origin origin;
    };

    Segment& segment() { return mSegments[mStates[mPosition].segment - mFirstSegment]; }
    const Segment& segment() const
    {
        return mSegments[mStates[mPosition].segment - mFirstSegment];
    }
    // Steps that were undone go, and with them the starts only they reached.
    void dropRedo()
    {
        mStates.resize(mPosition + 1);
        mSegments.resize(mStates.back().segment - mFirstSegment + 1);
    }
    void dropOldest()
    {
        if (mStates.size() <= kMaxSteps + 1)
            return;
        mStates.erase(mStates.begin());
        --mPosition;
        while (mFirstSegment < mStates.front().segment) {
            mSegments.pop_front();
            ++mFirstSegment;
        }
    }

    std::vector<Entry> mStates;
    std::deque<Segment> mSegments;
    size_t mFirstSegment = 0;
    size_t mPosition = 0;
    bool mMergeOpen = false;
};
