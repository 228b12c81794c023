#include "ovcore/search.h"

#include "ovcore/memory.h"

namespace Core {

const void* binarySearch(const void* key, const void* records, size_t count, size_t recordSize,
    RecordCompare compare)
{
    if (records == nullptr || compare == nullptr || recordSize == 0)
        return nullptr;
    const auto* base = static_cast<const unsigned char*>(records);
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const void* record = base + middle * recordSize;
        const int order = compare(key, record);
        if (order == 0)
            return record;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

namespace {

constexpr size_t kShortRange = 8;

class RecordArray
{
public:
    RecordArray(void* records, size_t recordSize, RecordCompare compareRecords)
        : mBase(static_cast<unsigned char*>(records)), mSize(recordSize), mCompare(compareRecords)
    {
    }

    void* at(size_t index) const { return mBase + index * mSize; }
    int compare(size_t a, size_t b) const { return mCompare(at(a), at(b)); }
    void swap(size_t a, size_t b) const
    {
        if (a != b)
            swapMemory(at(a), at(b), mSize);
    }

    // Moves the largest record of [low, high] to high, then repeats on the shorter range.
    void finishShortRange(size_t low, size_t high) const
    {
        for (; high > low; --high) {
            size_t largest = low;
            for (size_t i = low + 1; i <= high; ++i) {
                if (compare(i, largest) > 0)
                    largest = i;
            }
            swap(largest, high);
        }
    }

    // Partitions [low, high] (more than kShortRange records) around the median of its first,
    // middle and last records; returns the pivot's final index, which lies strictly inside the
    // range, so neither part is empty.
    size_t partition(size_t low, size_t high) const
    {
        const size_t middle = low + (high - low) / 2;
        if (compare(middle, low) < 0)
            swap(middle, low);
        if (compare(high, low) < 0)
            swap(high, low);
        if (compare(high, middle) < 0)
            swap(high, middle);
        // low <= middle <= high now; the pivot waits at high - 1, and the records at low and
        // high stop the scans without bounds checks.
        const size_t pivot = high - 1;
        swap(middle, pivot);
        size_t i = low;
        size_t j = pivot;
        for (;;) {
            while (compare(++i, pivot) < 0) {
            }
            while (compare(--j, pivot) > 0) {
            }
            if (i >= j)
                break;
            swap(i, j);
        }
        swap(i, pivot);
        return i;
    }

private:
    unsigned char* mBase;
    size_t mSize;
    RecordCompare mCompare;
};

} // namespace

void sortRecords(void* records, size_t count, size_t recordSize, RecordCompare compare)
{
    if (records == nullptr || compare == nullptr || recordSize == 0 || count < 2)
        return;
    const RecordArray array(records, recordSize, compare);

    // The larger part of each partition waits on the stack while the smaller one is sorted,
    // so the stack never holds more ranges than the bits of a size_t.
    struct Range
    {
        size_t low;
        size_t high;
    };
    Range stack[sizeof(size_t) * 8];
    size_t depth = 0;
    stack[depth++] = {0, count - 1};
    while (depth > 0) {
        Range range = stack[--depth];
        while (range.high - range.low + 1 > kShortRange) {
            const size_t pivot = array.partition(range.low, range.high);
            const Range lower{range.low, pivot - 1};
            const Range upper{pivot + 1, range.high};
            const size_t lowerSize = pivot - range.low;
            const size_t upperSize = range.high - pivot;
            if (lowerSize > upperSize) {
                stack[depth++] = lower;
                range = upper;
            } else {
                stack[depth++] = upper;
                range = lower;
            }
        }
        array.finishShortRange(range.low, range.high);
    }
}

} // namespace Core
