// Where the speech page's rules come from: the user's files in their order, else the built-in
// rules, and a notice for every file that is there but of no use.
#include "speech/speechrules.h"
#include "support/namedpipe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBuiltIn = "[English]\n\"\",\"A\",\"\",\"AE\"\n";

struct FallbackCase
{
    const char* name;
    // What stands at the first and the second path: "" nothing, "rules" a file with a set,
    // "empty", "junk", "nul" (a zero byte before the first set), "folder", "pipe", "link" (to
    // nothing).
    const char* first;
    const char* second;
    int source;      // 0 built-in, 1 first file, 2 second file
    size_t notices;
    const char* reason; // part of the first notice
};

void PrintTo(const FallbackCase& c, std::ostream* out)
{
    *out << c.name;
}

class SpeechRulesFallbackTest : public ::testing::TestWithParam<FallbackCase>
{
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() / ("kv5-speechrules-" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string make(const std::string& name, std::string_view kind)
    {
        const fs::path path = mDir / name;
        auto write = [&](std::string_view text) {
            std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        };
        if (kind == "rules")
            write("[" + name + "]\n\"\",\"A\",\"\",\"EY\"\n");
        else if (kind == "empty")
            write("");
        else if (kind == "junk")
            write("just some words\nand no set at all\n");
        else if (kind == "nul")
            write(std::string_view("\0[Late]\n\"\",\"A\",\"\",\"EY\"\n", 24));
        else if (kind == "folder")
            fs::create_directory(path);
        else if (kind == "pipe")
            EXPECT_TRUE(makeNamedPipe(path.string()));
        else if (kind == "link")
        {
            std::error_code error;
            fs::create_symlink(mDir / "nowhere", path, error);
            mNoLinks = static_cast<bool>(error);
        }
        return path.string();
    }

    fs::path mDir;
    bool mNoLinks = false; // the system here made no symbolic link
};

} // namespace

TEST_P(SpeechRulesFallbackTest, TakesTheFirstUsableFileElseTheBuiltInRules)
{
    const FallbackCase& c = GetParam();
    const bool wantsPipe = c.first == std::string_view("pipe") || c.second == std::string_view("pipe");
    if (wantsPipe && !kNamedPipesInFileSystem)
        GTEST_SKIP() << "The file system holds no named pipes here";
    const std::vector<std::string> candidates{make("first", c.first), make("second", c.second)};
    if (mNoLinks)
        GTEST_SKIP() << "The system here makes no symbolic links";
    const LoadedSpeechRules loaded = loadSpeechRules(candidates, kBuiltIn);

    ASSERT_NE(loaded.translator, nullptr);
    ASSERT_GT(loaded.translator->ruleSetCount(), 0u);
    const std::string expectedSet = c.source == 0 ? "English" : c.source == 1 ? "first" : "second";
    EXPECT_EQ(loaded.translator->currentRuleSet()->name, expectedSet);
    EXPECT_EQ(loaded.source, c.source == 0 ? std::string() : candidates[c.source - 1]);
    ASSERT_EQ(loaded.notices.size(), c.notices);
    if (c.notices > 0) {
        const std::string& notice = loaded.notices.front();
        EXPECT_NE(notice.find(candidates[0]), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.source == 0 ? "using the rules that come with the editor"
                                            : "using the speech rules " + loaded.source),
                  std::string::npos)
            << notice;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpeechRulesFallbackTest,
    ::testing::Values(
        FallbackCase{"NoFiles", "", "", 0, 0, ""},
        FallbackCase{"FirstFile", "rules", "rules", 1, 0, ""},
        FallbackCase{"MissingFirstIsPassedOverSilently", "", "rules", 2, 0, ""},
        // An unreadable first file (c:\TTSRules.txt on Windows) moves on to the next.
        FallbackCase{"UnreadableFirstMovesOn", "folder", "rules", 2, 1, "Is a directory"},
        FallbackCase{"PipeIsNotWaitedFor", "pipe", "", 0, 1, "named pipe"},
        FallbackCase{"LinkToNothingIsTold", "link", "", 0, 1, "No such file or directory"},
        FallbackCase{"EmptyFileHasNoSet", "empty", "", 0, 1, "hold no rule set"},
        FallbackCase{"JunkHasNoSet", "junk", "", 0, 1, "hold no rule set"},
        FallbackCase{"ZeroByteBeforeTheFirstSet", "nul", "", 0, 1, "hold no rule set"},
        FallbackCase{"TwoUselessFiles", "empty", "folder", 0, 2, "hold no rule set"}));
