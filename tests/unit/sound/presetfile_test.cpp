/*
 * Checks how preset files are written and read, using a folder made afresh for each test, and how
 * their bytes are parsed without a file. A factory preset turned into text supplies the valid
 * input, which the tests then cut short, pad or follow with other bytes. Failed reads are checked
 * from two sides: the status or reason handed back, and the program, which has to stay as it was.
 */
#include "sound/presetfile.h"

#include "sound/factorybanks.h"
#include "sound/kv5data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PresetFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        mDir = fs::temp_directory_path() / ("kv5-preset-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string path(const char* name) const { return (mDir / name).string(); }
    void writeRaw(const std::string& p, const std::vector<uint8_t>& bytes)
    {
        // A failing ASSERT_TRUE leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(writeFileAtomically(p, bytes).ok);
    }
    static std::string factoryText()
    {
        KV5Data program;
        FactoryPreset preset;
        // EXPECT_TRUE, because ASSERT_TRUE only compiles in a function that returns void.
        EXPECT_TRUE(getFactoryPreset(0, 0, preset));
        decodeFactoryPreset(preset, program);
        return program.toText();
    }
    static std::vector<uint8_t> bytesOf(const std::string& text)
    {
        return {text.begin(), text.end()};
    }

    fs::path mDir;
};

TEST_F(PresetFileTest, WrittenFileIsTheTextAndOneZeroByteAndReadsBack)
{
    KV5Data program;
    ASSERT_TRUE(program.fromText(factoryText()));
    const std::string p = path("lead.kv5");
    ASSERT_TRUE(writePresetFile(p, program).ok);
    // 152 characters of text and the zero byte.
    EXPECT_EQ(fs::file_size(p), 153u);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readFileBytes(p, 1024, bytes).ok);
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end() - 1), program.toText());

    KV5Data back;
    const PresetLoadResult result = readPresetFile(p, back);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(back.toText(), program.toText());
}

TEST_F(PresetFileTest, ShortFileIsIgnored)
{
    const std::string p = path("short.kv5");
    writeRaw(p, bytesOf("KV5*("));
    KV5Data program;
    EXPECT_EQ(readPresetFile(p, program).status, PresetStatus::TooShort);
    EXPECT_FALSE(program.isAnyKnown());
}

TEST_F(PresetFileTest, TextEndsAtTheFirstZeroByte)
{
    std::vector<uint8_t> bytes = bytesOf(factoryText());
    const size_t textLength = bytes.size();
    bytes.push_back(0);
    bytes.insert(bytes.end(), {'g', 'a', 'r', 'b', 'a', 'g', 'e'});
    KV5Data program;
    EXPECT_EQ(presetFromBytes(bytes, program), PresetStatus::Loaded);

    bytes[textLength - 1] = 0; // the "-" is cut off
    KV5Data other;
    EXPECT_EQ(presetFromBytes(bytes, other), PresetStatus::NotAPreset);
    EXPECT_FALSE(other.isAnyKnown());
}

TEST_F(PresetFileTest, LargeFileIsReadUpTo1023Characters)
{
    // A valid text followed by padding without a zero byte: 2000 bytes in all.
    std::vector<uint8_t> bytes = bytesOf(factoryText());
    // 1848 blanks follow the 152 characters of text; blanks after the "-" do not spoil a preset.
    bytes.resize(2000, ' ');
    const std::string p = path("big.kv5");
    writeRaw(p, bytes);
    KV5Data program;
    EXPECT_TRUE(readPresetFile(p, program).ok());

    // A text whose "-" lies beyond character 1023 is cut short and not a preset.
    const std::string text = factoryText();
    // With a text of 152 characters, 151 stand before the "-", so 1023 - 151 = 872 blanks put it
    // at index 1023, one past the last character that is read.
    std::vector<uint8_t> late(1023 - (text.size() - 1), ' ');
    late.insert(late.begin(), text.begin(), text.end() - 1);
    late.insert(late.end(), {'-', 0});
    ASSERT_EQ(late.size(), 1025u);
    EXPECT_EQ(late[1023], '-');
    KV5Data cut;
    EXPECT_EQ(presetFromBytes(late, cut), PresetStatus::NotAPreset);
}

TEST_F(PresetFileTest, MissingFileGivesTheReasonAndChangesNothing)
{
    KV5Data program;
    const PresetLoadResult result = readPresetFile(path("absent.kv5"), program);
    EXPECT_EQ(result.status, PresetStatus::FileError);
    EXPECT_FALSE(result.error.empty());
    // For a file error the reason is the error text itself; for a file that is not a preset it is
    // a fixed sentence.
    EXPECT_EQ(result.reason(), result.error);
    EXPECT_FALSE(program.isAnyKnown());
}

TEST_F(PresetFileTest, UnwritableFolderGivesTheReason)
{
    // The writer does not create the missing folder, so the write has to fail.
    const FileResult result = writePresetFile(path("no-such-folder/x.kv5"), KV5Data());
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
}

TEST_F(PresetFileTest, FileThatIsNotAPresetChangesNothing)
{
    const std::string p = path("notes.kv5");
    writeRaw(p, bytesOf("Some notes about a sound, not a preset."));
    KV5Data program;
    // A value set beforehand shows up a reader that clears or half fills the program before it
    // finds the text to be bad.
    program[Param::Pwm1].set(3);
    const PresetLoadResult result = readPresetFile(p, program);
    EXPECT_EQ(result.status, PresetStatus::NotAPreset);
    EXPECT_EQ(result.reason(), "The file is not a KV5 preset.");
    EXPECT_EQ(program[Param::Pwm1].value(), 3);
}

} // namespace
