#pragma once
// Binary search and in-place sort over arrays of fixed-size records.
#include <cstddef>

namespace Core {

// Compares two records (or a key with a record): < 0, 0 or > 0.
using RecordCompare = int (*)(const void* a, const void* b);

// The record that compares equal to key in records sorted by compare (compare(key, record));
// nullptr when there is none or the array is empty.
[[nodiscard]] const void* binarySearch(const void* key, const void* records, size_t count, size_t recordSize,
    RecordCompare compare);

// Sorts count records of recordSize bytes in place, not stably: a quicksort with an explicit
// stack of ranges and median-of-three pivots; ranges of at most eight records are finished by
// moving the largest record to the end until one is left.
void sortRecords(void* records, size_t count, size_t recordSize, RecordCompare compare);

} // namespace Core
