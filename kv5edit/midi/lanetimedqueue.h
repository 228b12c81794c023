#pragma once
// The lane's waiting messages: a fixed-size binary heap, earliest first, and of two items
// due at the same time the one handed over first. It never allocates, so the lane's thread
// can use it in every cycle. Item needs a `time` and an `order` member.
#include <array>
#include <cstddef>
#include <utility>

template <typename Item, size_t Capacity> class LaneTimedQueue
{
public:
    [[nodiscard]] bool empty() const { return mCount == 0; }
    [[nodiscard]] bool full() const { return mCount == Capacity; }
    [[nodiscard]] size_t size() const { return mCount; }
    // The earliest item; only when not empty.
    [[nodiscard]] const Item& front() const { return mItems[0]; }

    // False, and nothing changes, when the queue is full.
    bool push(const Item& item)
    {
        if (full()) {
            return false;
        }
        size_t child = mCount++;
        mItems[child] = item;
        siftUp(child);
        return true;
    }

    // Takes out the earliest item; only when not empty.
    void pop()
    {
        --mCount;
        if (mCount == 0) {
            return;
        }
        mItems[0] = mItems[mCount];
        size_t parent = 0;
        for (;;) {
            const size_t left = 2 * parent + 1;
            const size_t right = left + 1;
            size_t first = parent;
            if (left < mCount && before(mItems[left], mItems[first])) {
                first = left;
            }
            if (right < mCount && before(mItems[right], mItems[first])) {
                first = right;
            }
            if (first == parent) {
                return;
            }
            std::swap(mItems[parent], mItems[first]);
            parent = first;
        }
    }

    // Takes out every item the predicate picks. Rare (a song stops, an update starts), so it
    // simply keeps the rest and builds the heap again in place.
    template <typename Predicate> void removeIf(Predicate picked)
    {
        const size_t count = mCount;
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!picked(mItems[i])) {
                mItems[kept++] = mItems[i];
            }
        }
        mCount = 0;
        for (size_t i = 0; i < kept; ++i) {
            const Item item = mItems[i];
            const size_t child = mCount++;
            mItems[child] = item;
            siftUp(child);
        }
    }

private:
    static bool before(const Item& a, const Item& b)
    {
        return a.time < b.time || (a.time == b.time && a.order < b.order);
    }

    void siftUp(size_t child)
    {
        while (child > 0) {
            const size_t parent = (child - 1) / 2;
            if (!before(mItems[child], mItems[parent])) {
                break;
            }
            std::swap(mItems[child], mItems[parent]);
            child = parent;
        }
    }

    std::array<Item, Capacity> mItems{};
    size_t mCount = 0;
};
