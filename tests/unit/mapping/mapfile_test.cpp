/*
 * Checks reading and writing a controller map as a bare file of 128 bytes, and the file type
 * offered for each firmware type. The fixture gives each test a scratch directory and a loaded
 * map; files go through readMapFile into that map, which must stay as it was when the file is
 * refused. Failures are also expected to carry a reason for the user.
 */
#include "mapping/mapfile.h"

#include "common/fileio.h"
#include "mapping/controllermap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

class MapFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory, which TearDown deletes as a whole.
        mDir = fs::temp_directory_path() / ("kv5-mapfile-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
        // 0x24 is a code of the general table and differs from what the tests read in, so an entry
        // still at 0x24 means the map was left alone.
        std::vector<uint8_t> image(6144, 0x24);
        mMap.loadFromImage(2, image);
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string file(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::string path = (mDir / name).string();
        EXPECT_TRUE(writeFileAtomically(path, bytes).ok);
        return path;
    }

    fs::path mDir;
    ControllerMap mMap;
};

TEST_F(MapFileTest, OnlyAFileOfExactly128BytesIsRead)
{
    struct Case { size_t size; bool ok; };
    for (const Case c : {Case{127, false}, Case{128, true}, Case{129, false}, Case{5, false},
                         Case{0, false}}) {
        SCOPED_TRACE(c.size);
        // Loaded afresh for each size, because the 128-byte case leaves 0x23 in the map and the
        // refused sizes after it expect 0x24.
        mMap.loadFromImage(2, std::vector<uint8_t>(6144, 0x24));
        MapFileResult result = readMapFile(file("size.kv5_map", std::vector<uint8_t>(c.size, 0x23)), mMap);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.reason.empty(), c.ok);
        EXPECT_EQ(mMap.entry(0), c.ok ? 0x23 : 0x24);
    }
}

TEST_F(MapFileTest, CodesOfTheOtherFamilyChangeNothing)
{
    // The length is right, but 0x2B is a code of the speech table only, and the map holds the
    // general one.
    MapFileResult result = readMapFile(file("speech.kv256_map", std::vector<uint8_t>(128, 0x2B)), mMap);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(mMap.entry(5), 0x24);
}

TEST_F(MapFileTest, MissingFileNamesThePathAndTheReason)
{
    std::string path = (mDir / "absent.kv5_map").string();
    MapFileResult result = readMapFile(path, mMap);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.reason.find(path), std::string::npos);
    EXPECT_NE(result.reason.find("No such file"), std::string::npos);
}

TEST_F(MapFileTest, WriteThenReadRoundTrips)
{
    ASSERT_TRUE(mMap.setEntryCode(1, 0x3C));
    ASSERT_TRUE(mMap.setEntryCode(7, 0x23));
    std::string path = (mDir / "saved.kv5_map").string();
    ASSERT_TRUE(writeMapFile(path, mMap).ok);
    EXPECT_EQ(fs::file_size(path), 128u);

    // Type 6 shares the general table with type 2, so a map saved under one firmware can be read
    // under the other.
    ControllerMap other;
    other.loadFromImage(6, std::vector<uint8_t>(6144, 0x24));
    ASSERT_TRUE(readMapFile(path, other).ok);
    EXPECT_EQ(other.bytes(), mMap.bytes());
}

TEST_F(MapFileTest, NoMapFilesWithoutATable)
{
    ControllerMap empty;
    empty.loadFromImage(1, {});
    std::string path = (mDir / "none.kv5_map").string();
    EXPECT_FALSE(writeMapFile(path, empty).ok);
    EXPECT_FALSE(fs::exists(path));
    // Length and codes would suit a general map, so the refusal comes from the missing table.
    EXPECT_FALSE(readMapFile(file("x.kv5_map", std::vector<uint8_t>(128, 0x23)), empty).ok);
}

TEST(MapFileTypeTest, ExtensionAndFilterFollowTheFirmwareType)
{
    struct Case { int type; const char* extension; const char* filter; };
    // The filter is a label and a pattern, each closed by a bar. Types without a function table
    // have no map file type, and the lookup gives null for them.
    const Case cases[] = {
        {-1, nullptr, nullptr}, {0, nullptr, nullptr}, {1, nullptr, nullptr},
        {2, "kv5_map", "KV5 Map File(*.kv5_map)|*.kv5_map|"},
        {3, "kv5_map", "KV5 Map File(*.kv5_map)|*.kv5_map|"},
        {6, "kv5_map", "KV5 Map File(*.kv5_map)|*.kv5_map|"},
        {4, "kv256_map", "KV256 Map File(*.kv256_map)|*.kv256_map|"},
        {5, "kv256_map", "KV256 Map File(*.kv256_map)|*.kv256_map|"},
    };
    for (const Case& c : cases) {
        const MapFileType* type = mapFileTypeFor(c.type);
        if (c.extension == nullptr) {
            EXPECT_EQ(type, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(type, nullptr) << c.type;
        EXPECT_STREQ(type->defaultExtension, c.extension);
        EXPECT_STREQ(type->filter, c.filter);
    }
}
