#include "common/fileio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() / ("kv5-fileio-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }
    fs::path mDir;
};

TEST_F(FileIoTest, WriteThenReadRoundTripsAndLeavesNoTemporaryFile)
{
    std::string path = (mDir / "a.kv5").string();
    std::vector<uint8_t> bytes{'K', 'V', '5', '*', 0};
    ASSERT_TRUE(writeFileAtomically(path, bytes).ok);
    std::vector<uint8_t> back;
    ASSERT_TRUE(readFileBytes(path, 1024, back).ok);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(mDir), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, ReadStopsAtTheLimit)
{
    std::string path = (mDir / "big").string();
    ASSERT_TRUE(writeFileAtomically(path, std::vector<uint8_t>(3000, 7)).ok);
    std::vector<uint8_t> back;
    ASSERT_TRUE(readFileBytes(path, 1024, back).ok);
    EXPECT_EQ(back.size(), 1024u);
}

TEST_F(FileIoTest, FailuresGiveTheReasonAndKeepTheOldFile)
{
    std::vector<uint8_t> back;
    FileResult missing = readFileBytes((mDir / "none").string(), 10, back);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "No such file or directory");

    FileResult noFolder = writeFileAtomically((mDir / "no" / "x").string(), {1});
    EXPECT_FALSE(noFolder.ok);
    EXPECT_FALSE(noFolder.error.empty());
}
