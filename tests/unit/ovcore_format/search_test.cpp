/*
 * Checks an untyped record sort and binary search that work through comparison callbacks, then the
 * raw memory helpers and the owning memory block. The sort and search tests draw their input from
 * makeEntries and hand it to sortRecords with compareEntries. The search test needs that sort
 * first, because compareKeyWithEntry only makes sense on an array in ascending key order. The
 * memory tests share nothing with these and keep their buffers and counters on the stack.
 */
#include "ovcore/memory.h"
#include "ovcore/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Records larger than a machine word, so that the sort has to move whole records.
struct Entry
{
    int key;
    // Holds the index before any shuffling, so it is unique even when keys repeat. That is what
    // lets the sort test notice a lost or doubled record.
    int serial;
    // Spelled from the key, so a record whose bytes were only partly moved no longer matches its
    // own key. The largest key used here is 1998, and "n1998" with its terminator needs 6 of the
    // 12 bytes.
    char name[12];
};

int compareEntries(const void* a, const void* b)
{
    const int left = static_cast<const Entry*>(a)->key;
    const int right = static_cast<const Entry*>(b)->key;
    // Yields -1, 0 or 1 without subtracting the keys, which could overflow for values far apart.
    // Keys 4 and 2 give 1 - 0 = 1.
    return (left > right) - (left < right);
}

// The two arguments have different types: first a bare int, then a record. The search has to keep
// that order in every call, since swapping them would read an Entry as an int.
int compareKeyWithEntry(const void* key, const void* record)
{
    const int wanted = *static_cast<const int*>(key);
    const int listed = static_cast<const Entry*>(record)->key;
    return (wanted > listed) - (wanted < listed);
}

enum class Order { Shuffled, Sorted, Reversed, FewKeys };

std::vector<Entry> makeEntries(size_t count, Order order, std::mt19937& random)
{
    std::vector<Entry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        // FewKeys repeats 0, 1 and 2 to force many equal keys. The other orders use even keys
        // only, so every odd number is a key known to be absent; three entries get 0, 2 and 4.
        const int key = order == Order::FewKeys ? static_cast<int>(i % 3) : static_cast<int>(i) * 2;
        entries[i] = {key, static_cast<int>(i), {}};
        std::snprintf(entries[i].name, sizeof entries[i].name, "n%d", key);
    }
    if (order == Order::Shuffled || order == Order::FewKeys)
        std::shuffle(entries.begin(), entries.end(), random);
    if (order == Order::Reversed)
        std::reverse(entries.begin(), entries.end());
    return entries;
}

TEST(SearchTest, SortOrdersRecordsOfEverySizeAndKeepsThemWhole)
{
    std::mt19937 random(20240611);
    // For size 0 the vector's data() may be null, so the sort has to accept an empty array without
    // touching the pointer.
    const size_t sizes[] = {0, 1, 2, 3, 7, 8, 9, 10, 16, 17, 33, 100, 1000};
    for (const Order order : {Order::Shuffled, Order::Sorted, Order::Reversed, Order::FewKeys}) {
        for (const size_t size : sizes) {
            SCOPED_TRACE("order " + std::to_string(static_cast<int>(order)) + ", size " + std::to_string(size));
            std::vector<Entry> entries = makeEntries(size, order, random);
            std::vector<int> expectedKeys;
            std::vector<int> expectedSerials;
            for (const Entry& e : entries) {
                expectedKeys.push_back(e.key);
                expectedSerials.push_back(e.serial);
            }
            // Only the sequence of keys is compared, so records with equal keys may come out in
            // either order and the sort need not be stable.
            std::sort(expectedKeys.begin(), expectedKeys.end());
            std::sort(expectedSerials.begin(), expectedSerials.end());

            Core::sortRecords(entries.data(), entries.size(), sizeof(Entry), compareEntries);

            std::vector<int> keys;
            std::vector<int> serials;
            for (const Entry& e : entries) {
                keys.push_back(e.key);
                serials.push_back(e.serial);
                EXPECT_EQ(std::string(e.name), "n" + std::to_string(e.key));
            }
            std::sort(serials.begin(), serials.end());
            EXPECT_EQ(keys, expectedKeys);
            EXPECT_EQ(serials, expectedSerials) << "a record was lost or duplicated";
        }
    }
}

TEST(SearchTest, BinarySearchFindsEveryKeyAndNothingElse)
{
    std::mt19937 random(7);
    for (const size_t size : {size_t{1}, size_t{2}, size_t{8}, size_t{9}, size_t{257}}) {
        SCOPED_TRACE(size);
        std::vector<Entry> entries = makeEntries(size, Order::Shuffled, random);
        Core::sortRecords(entries.data(), entries.size(), sizeof(Entry), compareEntries);
        // Starts one below the smallest key and ends two above the largest. With one entry the
        // keys tried are -1, 0, 1 and 2, and only 0 may be found.
        for (int key = -1; key <= static_cast<int>(size) * 2; ++key) {
            const auto* found = static_cast<const Entry*>(
                Core::binarySearch(&key, entries.data(), entries.size(), sizeof(Entry), compareKeyWithEntry));
            if (key >= 0 && key % 2 == 0 && key < static_cast<int>(size) * 2) {
                ASSERT_NE(found, nullptr) << key;
                EXPECT_EQ(found->key, key);
            } else {
                EXPECT_EQ(found, nullptr) << key;
            }
        }
    }
    const int key = 0;
    EXPECT_EQ(Core::binarySearch(&key, nullptr, 0, sizeof(Entry), compareKeyWithEntry), nullptr);
}

TEST(MemoryTest, WrappersRefuseAbsentPointersAndZeroLengths)
{
    char a[4] = {'a', 'b', 'c', 'd'};
    char b[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(Core::copyMemory(nullptr, a, 4), Core::kMemoryInvalidArgument);
    EXPECT_EQ(Core::copyMemory(b, a, 0), Core::kMemoryInvalidArgument);
    EXPECT_EQ(Core::moveMemory(b, nullptr, 4), Core::kMemoryInvalidArgument);
    EXPECT_EQ(Core::fillMemory(nullptr, 0, 4), Core::kMemoryInvalidArgument);
    EXPECT_EQ(Core::swapMemory(a, nullptr, 4), Core::kMemoryInvalidArgument);
    // The refused calls must have left the destination as it was, not half written.
    EXPECT_EQ(std::string(b, 4), "wxyz");

    EXPECT_EQ(Core::swapMemory(a, b, 4), Core::kMemoryOk);
    EXPECT_EQ(std::string(a, 4), "wxyz");
    EXPECT_EQ(std::string(b, 4), "abcd");
    // Source and destination overlap. Copying "abc" upwards byte by byte would overwrite bytes
    // before they were read and give "aaaa"; a correct move gives "aabc".
    EXPECT_EQ(Core::moveMemory(b + 1, b, 3), Core::kMemoryOk);
    EXPECT_EQ(std::string(b, 4), "aabc");
    EXPECT_EQ(Core::copyMemory(a, b, 2), Core::kMemoryOk);
    EXPECT_EQ(Core::fillMemory(a + 2, '-', 2), Core::kMemoryOk);
    EXPECT_EQ(std::string(a, 4), "aa--");

    const char text[] = "abcabc";
    EXPECT_EQ(Core::findByte(text, 6, 'b'), text + 1);
    EXPECT_EQ(Core::findByteReverse(text, 6, 'b'), text + 4);
    EXPECT_EQ(Core::findByte(text, 6, 'q'), nullptr);
    // With length 0 nothing may be read, so even the first byte, which would match, is not
    // reported.
    EXPECT_EQ(Core::findByteReverse(text, 0, 'a'), nullptr);
}

TEST(MemoryTest, BlockReleasesItselfOnceUnlessDetached)
{
    int releases = 0;
    // The lambda captures nothing and reaches the counter through the user pointer, so the counter
    // must outlive each block that carries it.
    const auto release = [](void* data, void* user) {
        ++*static_cast<int*>(user);
        Core::freeMemory(data);
    };
    {
        Core::MemoryBlock block(Core::allocMemory(16), 16, release, &releases);
        EXPECT_EQ(block.size(), 16u);
        // Moving empties the source. Both blocks are destroyed at the end of this scope, yet the
        // count must rise by one only.
        Core::MemoryBlock moved(std::move(block));
        EXPECT_EQ(block.data(), nullptr);
        EXPECT_NE(moved.data(), nullptr);
    }
    EXPECT_EQ(releases, 1);

    Core::MemoryBlock kept(Core::allocMemory(8), 8, release, &releases);
    // After detach the caller owns the memory: reset no longer runs the callback, the count stays
    // at 1, and the test has to free the pointer itself.
    void* data = kept.detach();
    kept.reset();
    EXPECT_EQ(releases, 1);
    Core::freeMemory(data);

    const Core::MemoryBlock heap = Core::MemoryBlock::allocate(32);
    EXPECT_NE(heap.data(), nullptr);
    EXPECT_EQ(heap.size(), 32u);
}

} // namespace
