#pragma once
// A bounded queue between exactly one producer thread and one consumer thread that never
// locks and never allocates after construction: the real-time lane takes the window's
// commands through one and hands back what it did through another. Push fails when the
// ring is full; the caller decides what a full ring costs (a dropped message, counted).
#include <array>
#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>

template <typename T, size_t Capacity>
class SpscRing
{
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                  "the capacity is a power of two");
    static_assert(std::is_trivially_copyable_v<T>, "items are copied as they are");

public:
    SpscRing() = default;
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Producer side.
    [[nodiscard]] bool push(const T& item)
    {
        const size_t tail = mTail.load(std::memory_order_relaxed);
        if (tail - mHeadCache == Capacity) {
            mHeadCache = mHead.load(std::memory_order_acquire);
            if (tail - mHeadCache == Capacity) {
                return false;
            }
        }
        mItems[tail & kMask] = item;
        mTail.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Whether a push would find room now (the consumer can only make more).
    [[nodiscard]] bool hasRoom() const
    {
        return mTail.load(std::memory_order_relaxed) - mHead.load(std::memory_order_acquire) <
               Capacity;
    }

    // Consumer side.
    [[nodiscard]] bool pop(T& item)
    {
        const size_t head = mHead.load(std::memory_order_relaxed);
        if (head == mTailCache) {
            mTailCache = mTail.load(std::memory_order_acquire);
            if (head == mTailCache) {
                return false;
            }
        }
        item = mItems[head & kMask];
        mHead.store(head + 1, std::memory_order_release);
        return true;
    }

    // Either side; exact only for the consumer (the producer may add meanwhile).
    [[nodiscard]] bool empty() const
    {
        return mHead.load(std::memory_order_acquire) == mTail.load(std::memory_order_acquire);
    }
    [[nodiscard]] static constexpr size_t capacity() { return Capacity; }

private:
    static constexpr size_t kMask = Capacity - 1;
    // Producer and consumer indices on lines of their own, so that the two threads do not
    // fight over one cache line.
    static constexpr size_t kLine = 64;

    alignas(kLine) std::atomic<size_t> mHead{0}; // next item to pop
    size_t mTailCache = 0;                        // consumer's view of mTail
    alignas(kLine) std::atomic<size_t> mTail{0}; // next free slot
    size_t mHeadCache = 0;                        // producer's view of mHead
    alignas(kLine) std::array<T, Capacity> mItems{};
};
