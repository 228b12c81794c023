#include "ovcore/recordsort.h"

#include <utility>

namespace Core {

namespace {

// Ranges of at most this many records are finished by selection.
constexpr size_t kShortRange = 8;
// Enough for any array: the larger half is always deferred, the smaller one taken next.
constexpr int kStackDepth = 8 * sizeof(size_t);

void swapRecords(char* first, char* second, size_t size)
{
    if (first == second)
        return;
    for (size_t i = 0; i < size; ++i)
        std::swap(first[i], second[i]);
}

// Moves the largest record of [low, high] to high, then shrinks the range.
void selectionSort(char* low, char* high, size_t size, RecordCompare compare)
{
    while (high > low) {
        char* largest = low;
        for (char* at = low + size; at <= high; at += size) {
            if (compare(at, largest) > 0)
                largest = at;
        }
        swapRecords(largest, high, size);
        high -= size;
    }
}

} // namespace

const void* searchRecords(const void* key, const void* records, size_t count, size_t recordSize,
                          RecordCompare compare)
{
    if (key == nullptr || records == nullptr || compare == nullptr || recordSize == 0)
        return nullptr;
    const char* base = static_cast<const char*>(records);
    size_t low = 0;
    size_t high = count; // search in [low, high)
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        const char* record = base + middle * recordSize;
        int order = compare(key, record);
        if (order == 0)
            return record;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

void sortRecords(void* records, size_t count, size_t recordSize, RecordCompare compare)
{
    if (records == nullptr || compare == nullptr || recordSize == 0 || count < 2)
        return;
    char* lowStack[kStackDepth];
    char* highStack[kStackDepth];
    int depth = 0;

    // Inclusive range of records still to sort.
    char* low = static_cast<char*>(records);
    char* high = low + (count - 1) * recordSize;
    for (;;) {
        size_t length = static_cast<size_t>(high - low) / recordSize + 1;
        if (length <= kShortRange) {
            selectionSort(low, high, recordSize, compare);
        } else {
            // Median of three to the front; it is the pivot.
            char* middle = low + (length / 2) * recordSize;
            if (compare(low, middle) > 0)
                swapRecords(low, middle, recordSize);
            if (compare(low, high) > 0)
                swapRecords(low, high, recordSize);
            if (compare(middle, high) > 0)
                swapRecords(middle, high, recordSize);
            swapRecords(low, middle, recordSize);

            // Partition around the pivot at low; high already holds a record not below it.
            char* left = low;
            char* right = high + recordSize;
            for (;;) {
                do {
                    left += recordSize;
                } while (left < high && compare(left, low) < 0);
                do {
                    right -= recordSize;
                } while (right > low && compare(right, low) > 0);
                if (right < left)
                    break;
                swapRecords(left, right, recordSize);
            }
            swapRecords(low, right, recordSize);

            // Records equal to the pivot at right are in place; sort [low, right) and (right,
            // high].
            char* lowerEnd = right - recordSize;
            char* upperStart = right + recordSize;
            bool lowerOpen = lowerEnd > low;
            bool upperOpen = upperStart < high;
            if (lowerOpen && upperOpen) {
                // Defer the larger part so that the stack stays logarithmic.
                if (lowerEnd - low >= high - upperStart) {
                    lowStack[depth] = low;
                    highStack[depth] = lowerEnd;
                    ++depth;
                    low = upperStart;
                } else {
                    lowStack[depth] = upperStart;
                    highStack[depth] = high;
                    ++depth;
                    high = lowerEnd;
                }
                continue;
            }
            if (lowerOpen) {
                high = lowerEnd;
                continue;
            }
            if (upperOpen) {
                low = upperStart;
                continue;
            }
        }
        if (depth == 0)
            return;
        --depth;
        low = lowStack[depth];
        high = highStack[depth];
    }
}

} // namespace Core
