#pragma once
// The lane's reports to the window, through a ring that never loses the last word. When the
// window falls behind (a flood of input faster than it takes it) and the ring is full, the
// lane's thread keeps aside what must not go missing, in fixed tables:
//   - the last value of each controller, by input, channel and number (a sweep is thinned,
//     its final value stays);
//   - the last note event of each key (so a note-off is never lost behind a flood) and the
//     last program change and pitch bend of each channel;
//   - every report that is not an input (a piece done, the clock source), up to kOthers.
// Everything else that finds no room (pressure, clock ticks in, active sensing) is counted
// and dropped. Once nothing newer may overtake what was kept, every later report is kept
// aside too, until the ring has room again: then a lost report comes first (its value: how
// many reports were merged or dropped, so that the window says so once per flood), and the
// kept ones follow in the order they were first kept.
//
// push and flush run on the lane's thread only, pop on the window's; nothing locks or
// allocates after construction.
#include "midi/midilane.h"
#include "midi/spscring.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

template <size_t Capacity>
class LaneReportRing
{
public:
    // Inputs told apart while reports are kept aside; a fifth one's are dropped meanwhile.
    static constexpr size_t kInputs = 4;
    static constexpr size_t kOthers = 64;

    // ---- The lane's thread ----

    // false when the report could neither go into the ring nor be kept (it is counted).
    bool push(const LaneReport& report)
    {
        if (mKeptCount == 0 && mDropped == 0 && mRing.push(report)) {
            return true;
        }
        flush();
        if (mKeptCount == 0 && mDropped == 0 && mRing.push(report)) {
            return true;
        }
        if (keep(report)) {
            ++mMerged;
            return true;
        }
        ++mDropped;
        return false;
    }

    // Moves what was kept aside into the ring while it has room, after the lost report.
    // true when anything went into the ring.
    bool flush()
    {
        if (mKeptCount == 0 && mDropped == 0) {
            return false;
        }
        if (!mLostSent) {
            LaneReport lost;
            lost.kind = LaneReport::Kind::lost;
            lost.value = static_cast<int>(std::min<uint64_t>(mDropped + mMerged, 1u << 30));
            if (!mRing.push(lost)) {
                return false;
            }
            mLostSent = true;
        }
        bool moved = mKeptCount == 0;
        while (mKeptHead < mKeptCount) {
            const uint16_t index = mOrder[mKeptHead];
            if (!mRing.push(reportAt(index))) {
                return true;
            }
            ++mKeptHead;
            moved = true;
            if (index < kInputEntries) {
                mEntries[index].used = false;
            }
        }
        // All out: the tables are free for the next flood.
        mKeptHead = 0;
        mKeptCount = 0;
        mOtherCount = 0;
        mHandles.fill(kNoMidiHandle);
        mDropped = 0;
        mMerged = 0;
        mLostSent = false;
        return moved;
    }

    // Whether reports wait aside for room in the ring.
    [[nodiscard]] bool holdsBack() const { return mKeptCount != 0 || mDropped != 0; }

    // ---- The window's thread ----

    [[nodiscard]] bool pop(LaneReport& report) { return mRing.pop(report); }

private:
    // Per input: controllers (16 x 128), keys (16 x 128), programs (16), pitch bends (16).
    static constexpr size_t kPerInput = 16 * 128 * 2 + 16 * 2;
    static constexpr size_t kInputEntries = kInputs * kPerInput;

    struct Entry
    {
        uint64_t microseconds = 0;
        uint32_t message = 0;
        uint8_t flags = 0;
        bool used = false;
    };

    // The table entry of an input report worth keeping; kInputEntries when there is none.
    size_t entryOf(const LaneReport& report)
    {
        size_t input = kInputs;
        for (size_t i = 0; i < kInputs; ++i) {
            if (mHandles[i] == report.handle) {
                input = i;
                break;
            }
        }
        if (input == kInputs) {
            for (size_t i = 0; i < kInputs; ++i) {
                if (mHandles[i] == kNoMidiHandle) {
                    mHandles[i] = report.handle;
                    input = i;
                    break;
                }
            }
        }
        if (input == kInputs) {
            return kInputEntries;
        }
        const uint32_t status = report.message & 0xFF;
        const size_t channel = status & 0x0F;
        const size_t data1 = (report.message >> 8) & 0x7F;
        size_t offset = 0;
        switch (status & 0xF0) {
        case 0xB0:
            offset = channel * 128 + data1;
            break;
        case 0x80:
        case 0x90:
            offset = 16 * 128 + channel * 128 + data1;
            break;
        case 0xC0:
            offset = 16 * 128 * 2 + channel;
            break;
        case 0xE0:
            offset = 16 * 128 * 2 + 16 + channel;
            break;
        default:
            return kInputEntries;
        }
        return input * kPerInput + offset;
    }

    bool keep(const LaneReport& report)
    {
        if (report.kind != LaneReport::Kind::input) {
            if (report.kind == LaneReport::Kind::lost || mOtherCount == kOthers ||
                mKeptCount == mOrder.size()) {
                return false;
            }
            mOthers[mOtherCount] = report;
            mOrder[mKeptCount++] = static_cast<uint16_t>(kInputEntries + mOtherCount++);
            return true;
        }
        const size_t index = entryOf(report);
        if (index == kInputEntries) {
            return false;
        }
        Entry& entry = mEntries[index];
        if (!entry.used) {
            if (mKeptCount == mOrder.size()) {
                return false;
            }
            entry.used = true;
            mOrder[mKeptCount++] = static_cast<uint16_t>(index);
        }
        entry.message = report.message;
        entry.flags = report.flags;
        entry.microseconds = report.microseconds;
        return true;
    }

    [[nodiscard]] LaneReport reportAt(uint16_t index) const
    {
        if (index >= kInputEntries) {
            return mOthers[index - kInputEntries];
        }
        const Entry& entry = mEntries[index];
        LaneReport report;
        report.kind = LaneReport::Kind::input;
        report.handle = mHandles[index / kPerInput];
        report.message = entry.message;
        report.flags = entry.flags;
        report.microseconds = entry.microseconds;
        return report;
    }

    static_assert(kInputEntries + kOthers <= 65536, "indices fit 16 bits");

    SpscRing<LaneReport, Capacity> mRing;
    std::array<MidiHandle, kInputs> mHandles{};
    std::array<Entry, kInputEntries> mEntries{};
    std::array<LaneReport, kOthers> mOthers{};
    std::array<uint16_t, kInputEntries + kOthers> mOrder{};
    size_t mKeptHead = 0;  // the next kept report to go into the ring
    size_t mKeptCount = 0; // kept reports, in the order they were first kept
    size_t mOtherCount = 0;
    uint64_t mDropped = 0;
    uint64_t mMerged = 0;
    bool mLostSent = false;
};
