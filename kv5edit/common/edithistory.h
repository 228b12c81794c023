#pragma once
// Undo and redo over whole states of something the user edits (a sound program, a controller
// map). The owner records the state after every change; a change becomes one step, or grows
// the last step while the same control keeps changing (a slider dragged, a knob turned on a
// MIDI keyboard). Undo and redo hand back the state to restore; the owner restores it and
// tells the instrument. The state also remembers its clean point (stored, loaded or saved),
// so that the window can mark unsaved edits and the user can compare against it.
//
// State must be copyable and comparable with ==. Time is handed in; nothing here waits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

template <typename State> class EditHistory
{
public:
    // A change that never joins another one (a paste, a load, a random program).
    static constexpr int kNoMerge = 0;
    // Changes of one control come together as one step while each follows the one before
    // within this time.
    static constexpr uint64_t kMergeWindowMicroseconds = 1'000'000;
    static constexpr size_t kMaxSteps = 500;

    explicit EditHistory(State start = State{}) { reset(std::move(start)); }

    // A new start: every step is forgotten; the state is clean.
    void reset(State start)
    {
        mStates.clear();
        mStates.push_back({std::move(start), kNoMerge, 0});
        mPosition = 0;
        mClean = mStates.front().state;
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
        mStates.resize(mPosition + 1);
        Entry& last = mStates.back();
        const bool joins = mMergeOpen && mPosition > 0 && mergeKey != kNoMerge &&
                           last.mergeKey == mergeKey &&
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
        mStates.push_back({state, mergeKey, nowMicroseconds});
        ++mPosition;
        if (mStates.size() > kMaxSteps + 1) {
            mStates.erase(mStates.begin());
            --mPosition;
        }
        mMergeOpen = true;
        return true;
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
        mClean = current();
        mMergeOpen = false;
    }
    [[nodiscard]] bool isClean() const { return current() == mClean; }
    [[nodiscard]] const State& cleanState() const { return mClean; }

private:
    struct Entry
    {
        State state;
        int mergeKey;
        uint64_t time;
    };

    std::vector<Entry> mStates;
    size_t mPosition = 0;
    State mClean{};
    bool mMergeOpen = false;
};
