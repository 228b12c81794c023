/*
 * Exercises ControllerMap, which keeps one function code for each of 128 controllers. The firmware
 * type given to loadFromImage selects the function table and the offset of the map in the image,
 * and later edits, byte loads and writes are checked against that choice, so the tests load first.
 * Many refused calls are followed by a comparison with the earlier state, to show that a refusal
 * changes nothing.
 */
#include "mapping/controllermap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Room for a whole map at either offset: 5504 + 128 = 5632 and 4480 + 128 = 4608.
constexpr size_t kImageSize = 6144;

// An image whose map bytes are all distinct from the filler, so a write at the wrong place shows.
std::vector<uint8_t> imageWithMap(int offset, uint8_t code)
{
    std::vector<uint8_t> image(kImageSize, 0x11);
    for (int n = 0; n < ControllerMap::kEntryCount; ++n)
        image[static_cast<size_t>(offset + n)] = code;
    return image;
}

std::string textOf(const ControllerMap& map, int controller, bool* result = nullptr)
{
    std::array<char, ControllerMap::kEntryTextSize> buffer{};
    // With '#' in every place, a text without its terminator shows up as trailing filler, and
    // strnlen keeps the read inside the buffer even then.
    buffer.fill('#');
    bool ok = map.entryText(controller, buffer);
    if (result != nullptr)
        *result = ok;
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

} // namespace

TEST(ControllerMapTest, TypeSelectsTableAndOffset)
{
    struct Case { int type; int rows; int offset; const char* firstName; };
    // Types 2, 3 and 6 share the table of 41 rows at 5504, types 4 and 5 the one of 35 rows at
    // 4480. The others, with -1 and 7 just outside the range, have no table and report zero rows
    // and offset 0.
    const Case cases[] = {
        {0, 0, 0, nullptr},       {1, 0, 0, nullptr},
        {2, 41, 5504, "Modulation Wheel"}, {3, 41, 5504, "Modulation Wheel"},
        {6, 41, 5504, "Modulation Wheel"}, {4, 35, 4480, "Modulation Wheel"},
        {5, 35, 4480, "Modulation Wheel"}, {-1, 0, 0, nullptr}, {7, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ControllerMap map;
        // The empty image is too short to hold a map, so the table is selected but the entries
        // stay at -1.
        map.loadFromImage(c.type, {});
        EXPECT_EQ(map.rowCount(), c.rows);
        EXPECT_EQ(map.imageOffset(), c.offset);
        for (int n = 0; n < ControllerMap::kEntryCount; ++n)
            ASSERT_EQ(map.entry(n), -1);
        if (c.firstName != nullptr)
            EXPECT_STREQ(map.rowAt(0)->name, c.firstName);
        else
            EXPECT_EQ(map.rowAt(0), nullptr);
    }
}

TEST(ControllerMapTest, RowsOfBothTables)
{
    ControllerMap general;
    general.loadFromImage(2, {});
    struct Case { int position; int code; const char* name; };
    // A row's position says nothing about its code: position 0 has 0x3C and position 40, the last,
    // has 0x24. Maps store codes, so the position serves only to walk or pick from the table.
    const Case generalRows[] = {{0, 0x3C, "Modulation Wheel"}, {10, 0xC0, "ADSR Decay"},
                                {17, 0x7A, "Waveform/Submode (1-4)"}, {39, 0xE4, "Program Change"},
                                {40, 0x24, "-"}};
    for (const Case& c : generalRows) {
        const ControllerFunction* row = general.rowAt(c.position);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->code, c.code);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_STREQ(general.functionName(c.code), c.name);
    }
    EXPECT_STREQ(general.rowAt(40)->hint, "unassigned");
    EXPECT_EQ(general.rowAt(41), nullptr);
    EXPECT_EQ(general.rowAt(-1), nullptr);

    ControllerMap speech;
    speech.loadFromImage(4, {});
    const Case speechRows[] = {{0, 0x33, "Modulation Wheel"}, {5, 0x3A, "Speech Speed"},
                               {17, 0x5A, "Filter Link ADSR (on/off)"},
                               {33, 0x24, "Program change"}, {34, 0x2B, "-"}};
    for (const Case& c : speechRows) {
        const ControllerFunction* row = speech.rowAt(c.position);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->code, c.code);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_STREQ(speech.functionName(c.code), c.name);
    }
    EXPECT_EQ(speech.rowAt(35), nullptr);
    // Lookups stay within the loaded table: 0x3C belongs to the general table only and 0x2B to the
    // speech table only, so each is "N/A" in the other.
    EXPECT_STREQ(speech.functionName(0x3C), "N/A");
    EXPECT_STREQ(general.functionName(0x2B), "N/A");
}

// functionName and entryRow go from a code back to a single row, so two rows with one code would
// make one of them unreachable. Types 2 and 4 stand for the two tables, and the inner loop starts
// at a + 1 to compare each pair once.
TEST(ControllerMapTest, CodesAreUniqueWithinEachTable)
{
    for (int type : {2, 4}) {
        ControllerMap map;
        map.loadFromImage(type, {});
        for (int a = 0; a < map.rowCount(); ++a)
            for (int b = a + 1; b < map.rowCount(); ++b)
                EXPECT_NE(map.rowAt(a)->code, map.rowAt(b)->code) << type << ": " << a << ", " << b;
    }
}

TEST(ControllerMapTest, NoTableRefusesEverything)
{
    for (int type : {0, 1}) {
        ControllerMap map;
        // The bytes at the general offset are a valid general code, so the refusals below come
        // from the missing table and not from bad data.
        std::vector<uint8_t> image = imageWithMap(kGeneralMapOffset, 0x3C);
        map.loadFromImage(type, image);
        EXPECT_EQ(map.rowCount(), 0);
        bool result = true;
        EXPECT_EQ(textOf(map, 5, &result), "-");
        EXPECT_FALSE(result);
        EXPECT_FALSE(map.setEntryCode(5, 0x3C));
        EXPECT_FALSE(map.setEntryFromRow(5, 0));
        EXPECT_EQ(map.entryRow(5), nullptr);
        std::vector<uint8_t> before = image;
        EXPECT_FALSE(map.writeToImage(type, image));
        // Type 2 has a place in the image, but the map itself was loaded without a table and has
        // nothing valid to write there.
        EXPECT_FALSE(map.writeToImage(2, image));
        EXPECT_EQ(image, before);
        std::array<uint8_t, 128> bytes{};
        EXPECT_FALSE(map.loadFromBytes(bytes));
        // Starts at zero, so every 0xFF found below must have been written by copyToBytes. It is
        // also the value an entry of -1 takes in a byte.
        std::array<uint8_t, 128> copied{};
        map.copyToBytes(copied);
        for (uint8_t b : copied)
            ASSERT_EQ(b, 0xFF); // an empty map copies as 128 x 0xFF
    }
}

TEST(ControllerMapTest, ImageRoundTripPerFamily)
{
    struct Case { int type; int offset; };
    for (const Case c : {Case{2, 5504}, Case{3, 5504}, Case{6, 5504}, Case{4, 4480}, Case{5, 4480}}) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> image(kImageSize, 0x11);
        // The values fall from 255 to 1 in steps of two, so no two entries are alike and a shift
        // by one place would show. They include values above 127, which a signed reading would
        // turn negative.
        for (int n = 0; n < 128; ++n)
            image[static_cast<size_t>(c.offset + n)] = static_cast<uint8_t>(255 - n * 2);
        ControllerMap map;
        map.loadFromImage(c.type, image);
        EXPECT_EQ(map.entry(0), 255); // taken as they are, unsigned and unchecked
        EXPECT_EQ(map.entry(127), 1);

        ASSERT_TRUE(map.setEntryFromRow(3, 0));
        // Has the same filler as the source image, so after the write the two may differ only in
        // the edited entry 3. A byte written outside the map would break the comparison.
        std::vector<uint8_t> target(kImageSize, 0x11);
        ASSERT_TRUE(map.writeToImage(c.type, target));
        std::vector<uint8_t> expected = image;
        expected[static_cast<size_t>(c.offset + 3)] = static_cast<uint8_t>(map.rowAt(0)->code);
        EXPECT_EQ(target, expected);
    }
}

// One code can mean different things in the two tables, as 0x24 is "-" in the general one and
// "Program change" in the speech one. A map may therefore only go into an image of its own family.
TEST(ControllerMapTest, WriteIntoTheOtherFamilyIsRefused)
{
    ControllerMap map;
    map.loadFromImage(2, imageWithMap(kGeneralMapOffset, 0x23));
    std::vector<uint8_t> image(kImageSize, 0x11);
    const std::vector<uint8_t> before = image;
    EXPECT_FALSE(map.writeToImage(4, image));
    EXPECT_FALSE(map.writeToImage(5, image));
    EXPECT_FALSE(map.writeToImage(0, image));
    EXPECT_FALSE(map.writeToImage(1, image));
    EXPECT_EQ(image, before);
    EXPECT_TRUE(map.writeToImage(6, image)); // same family, other firmware

    map.loadFromImage(4, imageWithMap(kSpeechMapOffset, 0x27));
    image = before;
    EXPECT_FALSE(map.writeToImage(2, image));
    EXPECT_EQ(image, before);
}

TEST(ControllerMapTest, ShortImagesAreNeitherReadNorWritten)
{
    ControllerMap map;
    // One byte short: the map takes up 5504 to 5631 and this image ends at 5630. The filler is a
    // valid code, so entries still at -1 prove that no partial map was taken.
    std::vector<uint8_t> shortImage(kGeneralMapOffset + 127, 0x23);
    map.loadFromImage(2, shortImage);
    EXPECT_EQ(map.rowCount(), 41);
    EXPECT_EQ(map.entry(0), -1);
    EXPECT_FALSE(map.writeToImage(2, shortImage));
    EXPECT_FALSE(map.writeToImage(2, {}));
}

TEST(ControllerMapTest, LoadFromBytesTakesCodesOrCodesMinusOneAllOrNothing)
{
    ControllerMap map;
    map.loadFromImage(2, imageWithMap(kGeneralMapOffset, 0x3C));

    std::array<uint8_t, 128> bytes{};
    bytes.fill(0x23); // "Out Volume"
    // Raised by one, 0x23 would give 0x24, which is a code too. Getting 0x23 back shows that bytes
    // which are codes as they stand are not raised.
    ASSERT_TRUE(map.loadFromBytes(bytes));
    EXPECT_EQ(map.entry(0), 0x23);
    EXPECT_EQ(map.entry(127), 0x23);

    bytes.fill(0x22); // no code, but one lower than "Out Volume"
    ASSERT_TRUE(map.loadFromBytes(bytes));
    EXPECT_EQ(map.entry(64), 0x23);

    // Every byte one lower than a code, mixed: the raised reading applies to all of them.
    for (int n = 0; n < 128; ++n)
        bytes[static_cast<size_t>(n)] = static_cast<uint8_t>(map.rowAt(n % 41)->code - 1);
    bytes[0] = 0x3B; // also accepted only as 0x3C
    ASSERT_TRUE(map.loadFromBytes(bytes));
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ(map.entry(n), map.rowAt(n % 41)->code);

    map.loadFromImage(2, imageWithMap(kGeneralMapOffset, 0x3C));
    for (int n = 0; n < 128; ++n)
        bytes[static_cast<size_t>(n)] = static_cast<uint8_t>(map.rowAt(n % 41)->code);
    bytes[77] = 0x00; // fits neither reading
    EXPECT_FALSE(map.loadFromBytes(bytes));
    // The misfit sits at 77, so the entries before it show that all bytes are checked before the
    // first one is stored.
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ(map.entry(n), 0x3C);

    // Both hold only valid codes, so the length alone causes the refusal.
    std::vector<uint8_t> tooShort(127, 0x23), tooLong(129, 0x23);
    EXPECT_FALSE(map.loadFromBytes(tooShort));
    EXPECT_FALSE(map.loadFromBytes(tooLong));
    EXPECT_EQ(map.entry(0), 0x3C);
}

TEST(ControllerMapTest, LoadFromBytesUsesTheCurrentTable)
{
    // 0x24 is "unassigned" in the general table and "Program change" in the speech table;
    // 0x25 is a general code only (neither 0x25 nor 0x26 is a speech code).
    ControllerMap map;
    map.loadFromImage(4, {});
    std::array<uint8_t, 128> bytes{};
    bytes.fill(0x25);
    EXPECT_FALSE(map.loadFromBytes(bytes));
    bytes.fill(0x24);
    ASSERT_TRUE(map.loadFromBytes(bytes));
    EXPECT_STREQ(map.entryRow(9)->name, "Program change");
}

TEST(ControllerMapTest, EditingAcceptsOnlyCodesAndRowsOfTheTable)
{
    ControllerMap map;
    map.loadFromImage(3, imageWithMap(kGeneralMapOffset, 0x24));
    EXPECT_TRUE(map.setEntryCode(7, 0x23));
    EXPECT_EQ(map.entry(7), 0x23);
    EXPECT_STREQ(map.entryRow(7)->name, "Out Volume");
    // loadFromBytes would accept 0x22 as 0x23, but a single edit is not raised: the code must be
    // in the table as given.
    EXPECT_FALSE(map.setEntryCode(7, 0x22));
    EXPECT_FALSE(map.setEntryCode(128, 0x23));
    EXPECT_FALSE(map.setEntryCode(-1, 0x23));
    EXPECT_EQ(map.entry(7), 0x23);

    // Stores the code of the row, 0x93 for row 20, and not the row number.
    EXPECT_TRUE(map.setEntryFromRow(127, 20));
    EXPECT_EQ(map.entry(127), 0x93);
    EXPECT_FALSE(map.setEntryFromRow(127, 41));
    EXPECT_FALSE(map.setEntryFromRow(127, -1));
    EXPECT_FALSE(map.setEntryFromRow(128, 0));
    EXPECT_EQ(map.entry(127), 0x93);
    EXPECT_EQ(map.entryRow(128), nullptr);
}

TEST(ControllerMapTest, EntryTexts)
{
    std::vector<uint8_t> image = imageWithMap(kGeneralMapOffset, 0x24);
    image[kGeneralMapOffset + 0] = 0x3C;
    image[kGeneralMapOffset + 31] = 0xB7; // the longest name of the tables
    image[kGeneralMapOffset + 42] = 0x00; // no function has this code
    image[kGeneralMapOffset + 127] = 0xE4;
    ControllerMap map;
    map.loadFromImage(2, image);

    struct Case { int controller; bool result; const char* text; };
    // The controller number is padded to three columns and followed by a space and the name. A
    // byte that is no code still counts as success and reads "N/A"; false is kept for a controller
    // out of range or a map without a table.
    const Case cases[] = {
        {0, true, "  0 Modulation Wheel"},
        {31, true, " 31 Note Priority / Aftertouch"},
        {42, true, " 42 N/A"},
        {100, true, "100 -"},
        {127, true, "127 Program Change"},
    };
    for (const Case& c : cases) {
        bool result = false;
        EXPECT_EQ(textOf(map, c.controller, &result), c.text);
        EXPECT_EQ(result, c.result);
    }

    std::array<char, ControllerMap::kEntryTextSize> buffer{};
    buffer.fill('#');
    EXPECT_FALSE(map.entryText(128, buffer));
    EXPECT_FALSE(map.entryText(-1, buffer));
    EXPECT_EQ(buffer[0], '#'); // untouched
}
