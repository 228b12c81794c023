/*
 * Answers category and case questions about a code point from generated tables. The case tests and
 * mappings all go through lookup, which indexes the dense start of kRecords directly, then
 * binary-searches the whole table, then scans the ranges. An unlisted code point still gets a
 * record, with category kNone.
 */
#include "ovcore/unicharinfo.h"

#include "ovcore/debug.h"
#include "ovcore/search.h"
#include "unicharinfotable.h"

namespace Core::UniCharInfo {

namespace {

int computeLinearCount()
{
    int count = 0;
    // Stops at the first gap: code points 0, 1, 2, 5 give 3, so below the count a code point is
    // its own index.
    while (count < kRecordCount && kRecords[count].codePoint == static_cast<uint32_t>(count))
        ++count;
    return count;
}

int compareCodePoint(const void* key, const void* record)
{
    const uint32_t wanted = *static_cast<const uint32_t*>(key);
    const uint32_t listed = static_cast<const Record*>(record)->codePoint;
    return wanted < listed ? -1 : (wanted > listed ? 1 : 0);
}

} // namespace

int linearCount()
{
    // Scanned once, on the first call.
    static const int count = computeLinearCount();
    return count;
}

int recordCount()
{
    return kRecordCount;
}

void init()
{
    Debug::print("_UniCharInfo_LinearCount:%d\n", linearCount());
}

Record lookup(uint32_t codePoint)
{
    if (codePoint < static_cast<uint32_t>(linearCount()))
        return kRecords[codePoint];
    // Needs kRecords in ascending code point order, or listed records could be missed.
    const void* found = binarySearch(&codePoint, kRecords, static_cast<size_t>(kRecordCount), sizeof(Record),
        compareCodePoint);
    if (found != nullptr)
        return *static_cast<const Record*>(found);
    for (int i = 0; i < kRangeCount; ++i) {
        // Both ends belong to the range, and its code points map to themselves in either case.
        if (codePoint >= kRanges[i].first && codePoint <= kRanges[i].last)
            return {codePoint, codePoint, codePoint, kRanges[i].category};
    }
    return {codePoint, codePoint, codePoint, kNone};
}

bool isCased(uint32_t codePoint)
{
    const uint32_t category = lookup(codePoint).category;
    return category == kLu || category == kLl || category == kLt;
}

bool isLower(uint32_t codePoint)
{
    return lookup(codePoint).category == kLl;
}

bool isUpperOrTitle(uint32_t codePoint)
{
    const uint32_t category = lookup(codePoint).category;
    return category == kLu || category == kLt;
}

uint32_t toUpper(uint32_t codePoint)
{
    return lookup(codePoint).upper;
}

uint32_t toLower(uint32_t codePoint)
{
    return lookup(codePoint).lower;
}

} // namespace Core::UniCharInfo
