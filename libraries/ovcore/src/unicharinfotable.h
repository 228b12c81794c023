#pragma once
// The tables that the build generates from UnicodeData.txt.
#include "ovcore/unicharinfo.h"

namespace Core::UniCharInfo {

// A block of code points that the database lists only by its first and last code point.
struct Range
{
    uint32_t first;
    uint32_t last;
    uint32_t category;
};

extern const Record kRecords[];
extern const int kRecordCount;
extern const Range kRanges[];
extern const int kRangeCount;

} // namespace Core::UniCharInfo
