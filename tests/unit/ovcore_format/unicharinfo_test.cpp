/*
 * Checks the Unicode character table: its size, the trace line written at start, and the records
 * and case queries it answers. Lookup takes two routes, by index for the low code points and by
 * search above them, and the cases are placed on both sides of that border. The case queries are
 * tested on letters where lower, upper and title case differ.
 */
#include "ovcore/unicharinfo.h"
#include "support/scopedenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace Info = Core::UniCharInfo;

TEST(UniCharInfoTest, TheFirst888RecordsAreLookedUpByIndex)
{
    // 888 is 0x378, so the code points 0 to 0x377 are covered by index and 0x378 is the first one
    // outside. The lookup cases below test both neighbours.
    EXPECT_EQ(Info::linearCount(), 888);
    // The table holds one record per line of the database, First/Last lines included.
    EXPECT_GT(Info::recordCount(), 31618);
}

TEST(UniCharInfoTest, StartWritesTheLinearCountAsTraceLine)
{
    std::string written;
    {
        // The variable has to be set before init runs, and the capture started before it too, or
        // the trace line would be missed.
        const ScopedEnv debug("KV5EDIT_DEBUG", "1");
        testing::internal::CaptureStderr();
        Info::init();
        written = testing::internal::GetCapturedStderr();
    }
    // Searches for the line instead of comparing the whole output, so other text on stderr does
    // not fail the test.
    EXPECT_NE(written.find("_UniCharInfo_LinearCount:888\n"), std::string::npos) << written;
}

TEST(UniCharInfoTest, LookupGivesMappingsAndCategories)
{
    struct Case
    {
        uint32_t codePoint;
        // A code point without a mapping is given back unchanged here and in upper, never as 0;
        // '5' maps to '5' both ways.
        uint32_t lower;
        uint32_t upper;
        uint32_t category;
    };
    const Case cases[] = {
        {0x0000, 0x0000, 0x0000, Info::kCc},
        {'A', 'a', 'A', Info::kLu},
        {'z', 'z', 'Z', Info::kLl},
        {'5', '5', '5', Info::kNd},
        {' ', ' ', ' ', Info::kZs},
        {0x00E9, 0x00E9, 0x00C9, Info::kLl},
        {0x01C5, 0x01C6, 0x01C4, Info::kLt},  // Dz with caron: title case
        {0x0377, 0x0377, 0x0376, Info::kLl},  // last record of the linear part
        {0x0378, 0x0378, 0x0378, Info::kNone}, // unassigned: first gap
        {0x0391, 0x03B1, 0x0391, Info::kLu},  // found by binary search
        {0x10400, 0x10428, 0x10400, Info::kLu},
        {0x20AC, 0x20AC, 0x20AC, Info::kSc},
        {0x4E00, 0x4E00, 0x4E00, Info::kLo},  // first of a First/Last range
        {0x5000, 0x5000, 0x5000, Info::kLo},  // inside the range
        {0xD900, 0xD900, 0xD900, Info::kCs},
        {0xE123, 0xE123, 0xE123, Info::kCo},
        {0x10FFFD, 0x10FFFD, 0x10FFFD, Info::kCo},
        {0x10FFFF, 0x10FFFF, 0x10FFFF, Info::kNone},
        {0x110000, 0x110000, 0x110000, Info::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePoint);
        const Info::Record record = Info::lookup(c.codePoint);
        // The record must name the code point asked for, even where one range entry answers for
        // many. 0x5000 lies in the range that begins at 0x4E00 but has to come back as 0x5000, and
        // the unassigned 0x0378 as itself with kNone.
        EXPECT_EQ(record.codePoint, c.codePoint);
        EXPECT_EQ(record.lower, c.lower);
        EXPECT_EQ(record.upper, c.upper);
        EXPECT_EQ(record.category, c.category);
    }
}

TEST(UniCharInfoTest, CaseQueries)
{
    EXPECT_TRUE(Info::isCased('a'));
    EXPECT_TRUE(Info::isCased(0x01C5));
    EXPECT_FALSE(Info::isCased('1'));
    EXPECT_TRUE(Info::isLower(0x03C9));
    // Title case counts as cased, but belongs with upper case and not with lower.
    EXPECT_FALSE(Info::isLower(0x01C5));
    EXPECT_TRUE(Info::isUpperOrTitle(0x01C5));
    EXPECT_TRUE(Info::isUpperOrTitle('Q'));
    EXPECT_FALSE(Info::isUpperOrTitle('q'));
    // Mappings may leave the block they start in: 0xFF goes up to 0x178, and 0x130 goes down to
    // plain 'i'.
    EXPECT_EQ(Info::toUpper(0x00FF), 0x0178u);
    EXPECT_EQ(Info::toLower(0x0130), 0x0069u);
    EXPECT_EQ(Info::toUpper(0x4E00), 0x4E00u);
}

} // namespace
