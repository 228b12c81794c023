#pragma once
// Search and sort over arrays of fixed-size records, for the library's own tables.
#include <cstddef>

namespace Core {

// Negative, zero or positive as the first argument orders before, equal to or after the second.
using RecordCompare = int (*)(const void* first, const void* second);

// Binary search of records sorted by compare(key, record). Returns the matching
// record or null. With several equal records any one of them may be returned.
[[nodiscard]] const void* searchRecords(const void* key, const void* records, size_t count,
                                        size_t recordSize, RecordCompare compare);

// Sorts the records in place (not stable).
void sortRecords(void* records, size_t count, size_t recordSize, RecordCompare compare);

} // namespace Core
