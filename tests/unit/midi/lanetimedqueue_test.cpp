/*
 * Pushes items with known times and sequence numbers into a small fixed-capacity queue, then
 * empties it and compares the sequence numbers that come out, which shows sorting, removal by
 * predicate and refusal when full.
 */
#include "midi/lanetimedqueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Item
{
    uint64_t time = 0;
    uint64_t order = 0;
    int tag = 0;
};

// Empties the caller's queue, so a test that still needs the contents must pass a copy.
template <size_t N> std::vector<uint64_t> drainOrders(LaneTimedQueue<Item, N>& queue)
{
    std::vector<uint64_t> orders;
    while (!queue.empty()) {
        orders.push_back(queue.front().order);
        queue.pop();
    }
    return orders;
}

// Items leave by time, and items due together in the order they were handed over, however
// they were pushed; taking some out keeps that order for the rest.
TEST(LaneTimedQueueTest, EarliestFirstTiesByOrderAlsoAfterRemoving)
{
    LaneTimedQueue<Item, 16> queue;
    const uint64_t times[] = {50, 10, 50, 30, 10, 50, 0, 30};
    for (uint64_t i = 0; i < 8; ++i) {
        ASSERT_TRUE(queue.push({times[i], i, static_cast<int>(i % 2)}));
    }
    LaneTimedQueue<Item, 16> copy = queue;
    // Time 0 is item 6, time 10 items 1 and 4, time 30 items 3 and 7, time 50 items 0, 2 and 5.
    EXPECT_EQ(drainOrders(copy), (std::vector<uint64_t>{6, 1, 4, 3, 7, 0, 2, 5}));

    queue.removeIf([](const Item& item) { return item.tag == 1; });
    EXPECT_EQ(queue.size(), 4u);
    EXPECT_EQ(drainOrders(queue), (std::vector<uint64_t>{6, 4, 0, 2}));
}

TEST(LaneTimedQueueTest, AFullQueueRefusesAndKeepsWhatItHas)
{
    LaneTimedQueue<Item, 3> queue;
    EXPECT_TRUE(queue.push({5, 0, 0}));
    EXPECT_TRUE(queue.push({4, 1, 0}));
    EXPECT_TRUE(queue.push({3, 2, 0}));
    EXPECT_TRUE(queue.full());
    // Being due before everything queued does not evict a later item.
    EXPECT_FALSE(queue.push({1, 3, 0}));
    EXPECT_EQ(drainOrders(queue), (std::vector<uint64_t>{2, 1, 0}));
    EXPECT_TRUE(queue.push({1, 4, 0}));
    queue.removeIf([](const Item&) { return true; });
    EXPECT_TRUE(queue.empty());
}

} // namespace
