/*
 * Checks the record sort against the standard library's sort, and the record search against keys
 * known to be present or absent. Both use the same comparison function over whole records. Input
 * comes from the library's own random generator, seeded per case, so that a failure can be
 * repeated.
 */
#include "ovcore/ovcore.h"
#include "ovcore/recordsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Record
{
    uint32_t key;
    // Carries no weight in the comparison. The sort test stores the original index here, the
    // search test a value derived from the key.
    uint32_t payload;
};

int compareKeys(const void* first, const void* second)
{
    uint32_t a = static_cast<const Record*>(first)->key;
    uint32_t b = static_cast<const Record*>(second)->key;
    // Compares instead of subtracting, because unsigned subtraction wraps: 1 - 2 would give
    // 4294967295.
    return a < b ? -1 : (a > b ? 1 : 0);
}

std::vector<Record> makeRecords(size_t count, uint32_t range, int shape)
{
    std::vector<Record> records(count);
    // The seed depends only on the size and the range, so the same case gives the same records in
    // any order of tests. 50 records with range 3 use 50 * 31 + 3 = 1553.
    Core::setRandomSeed(static_cast<uint32_t>(count) * 31u + range);
    for (size_t i = 0; i < count; ++i) {
        // The range must not be 0, since it is a divisor. Shapes 1 and 2 also draw a number but
        // then overwrite it.
        uint32_t key = Core::random() % range;
        if (shape == 1)
            key = static_cast<uint32_t>(i);
        // Descending keys run from count down to 1, not to 0.
        if (shape == 2)
            key = static_cast<uint32_t>(count - i);
        records[i] = Record{key, static_cast<uint32_t>(i)};
    }
    return records;
}

TEST(RecordSortTest, SortsLikeTheStandardSortForEveryShape)
{
    struct Case
    {
        size_t count;
        uint32_t range;
        int shape; // 0 random, 1 ascending, 2 descending
    };
    // Covers no records, a single one, all keys equal (range 1), heavy repetition, and input
    // already in ascending or descending order.
    const Case cases[] = {{0, 1, 0},     {1, 1, 0},    {2, 10, 0},   {8, 100, 0},
                          {9, 100, 0},   {50, 3, 0},   {1000, 1, 0}, {1000, 32767, 0},
                          {4096, 40, 0}, {1000, 1, 1}, {1000, 1, 2}};
    for (const Case& c : cases) {
        std::vector<Record> records = makeRecords(c.count, c.range, c.shape);
        std::vector<Record> expected = records;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Record& a, const Record& b) { return a.key < b.key; });
        // Only keys are compared with the expected result, so the order of payloads among equal
        // keys is left open.
        Core::sortRecords(records.data(), records.size(), sizeof(Record), &compareKeys);
        for (size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(records[i].key, expected[i].key) << "count " << c.count << " at " << i;
        // Every record is still there once.
        std::vector<uint32_t> payloads;
        for (const Record& record : records)
            payloads.push_back(record.payload);
        // Payloads began as 0 to count - 1, so once sorted each must equal its index; a lost or
        // doubled record breaks the run.
        std::sort(payloads.begin(), payloads.end());
        for (size_t i = 0; i < payloads.size(); ++i)
            ASSERT_EQ(payloads[i], i);
    }
}

TEST(RecordSortTest, SearchFindsPresentKeysOnly)
{
    std::vector<Record> records;
    // Fills even keys from 0 to 198 in ascending order, as the search requires, which leaves the
    // odd ones as gaps.
    for (uint32_t key = 0; key < 200; key += 2)
        records.push_back(Record{key, key + 1000});
    for (uint32_t key = 0; key < 202; ++key) {
        // The probe has to be a complete record, because the comparison reads both sides as one.
        // Its payload is not looked at.
        Record probe{key, 0};
        auto* found = static_cast<const Record*>(Core::searchRecords(
            &probe, records.data(), records.size(), sizeof(Record), &compareKeys));
        if (key % 2 == 0 && key < 200) {
            ASSERT_NE(found, nullptr) << key;
            EXPECT_EQ(found->payload, key + 1000);
        } else {
            EXPECT_EQ(found, nullptr) << key;
        }
    }
    // Key 4 is in the array, but with a count of 0 the search must not look at it.
    Record probe{4, 0};
    EXPECT_EQ(Core::searchRecords(&probe, records.data(), 0, sizeof(Record), &compareKeys),
              nullptr);
}

} // namespace
