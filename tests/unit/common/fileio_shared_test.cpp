// What the file access does the same on every system: replacing a file whole and leaving no
// temporary file, names beyond ASCII, the reasons for a missing file or a folder, protected
// files, and a file with a second name.
#include "common/fileio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads through the standard library and not through readFileBytes, so a fault shared by reader
// and writer cannot hide itself. A file that cannot be opened gives the same empty result as an
// empty file.
Bytes readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and fills the file where it stands, so an existing file keeps its permissions and its
// other names.
void writeRaw(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The path as the program hands it on: UTF-8.
std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Goes through char8_t text because a path made from plain char is taken in the system's narrow
// encoding, which on Windows need not be UTF-8.
fs::path fromUtf8(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

class SharedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clock count and test name together keep apart the folders of tests that run at the same
        // time.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        mDir = fs::temp_directory_path() /
               ("kv5-fileio-shared-" + std::to_string(stamp) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mDir);
    }
    void TearDown() override
    {
        // Windows does not delete a read-only file, so each entry gets its write permission back
        // before the folder goes. Errors are dropped so that cleaning up cannot throw.
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(mDir, ignored))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        fs::remove_all(mDir, ignored);
    }
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(mDir))
            found.push_back(utf8(entry.path().filename()));
        // Directory iteration has no fixed order; sorting lets the result be compared with a plain
        // list.
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path mDir;
};

TEST_F(SharedFileTest, ReplacesTheWholeFileAndLeavesNoTemporaryFile)
{
    struct Case
    {
        const char* name;
        const char* fileName; // UTF-8
        // No value means that no file stands there before the write, which differs from a file
        // with no bytes.
        std::optional<Bytes> before;
        Bytes after;
    };
    const Case cases[] = {
        {"a new file", "new.kv5", std::nullopt, {1, 2, 3}},
        {"a longer file made shorter", "short.kv5", Bytes(5000, 7), {9}},
        {"a file emptied", "empty.kv5", Bytes{1, 2}, {}},
        {"a name beyond ASCII", "Fl\xc3\xb6te \xe2\x99\xab \xd0\xb7\xd0\xb2\xd1\x83\xd0\xba.kv5",
         Bytes{0}, {0xF0, 0x7F, 0xF7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = mDir / fromUtf8(c.fileName);
        if (c.before)
            writeRaw(path, *c.before);

        const FileResult written = writeFileAtomically(utf8(path), c.after);
        ASSERT_TRUE(written.ok) << written.error;
        EXPECT_EQ(readAll(path), c.after); // found by the system under the same name
        // Starts with a byte in it, so that the emptied file shows whether the read clears the
        // vector or leaves it alone.
        Bytes back{0xAA};
        const FileResult read = readFileBytes(utf8(path), 1 << 20, back);
        ASSERT_TRUE(read.ok) << read.error;
        EXPECT_EQ(back, c.after);
        EXPECT_TRUE(existsAt(utf8(path)));
        // One entry with exactly these UTF-8 bytes: this catches a leftover temporary file as well
        // as a name garbled on the way to the system.
        EXPECT_EQ(names(), std::vector<std::string>{c.fileName});
        // The next case expects its own file to be the only entry.
        fs::remove(path);
    }
}

TEST_F(SharedFileTest, ReadingStopsAtTheLimit)
{
    const fs::path path = mDir / "long.syx";
    Bytes bytes(300);
    // Byte i holds i modulo 256, so the first 100 values are all different and the result can only
    // be the start of the file.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    writeRaw(path, bytes);
    Bytes back;
    // A file longer than the limit is no failure here: the read succeeds and hands over the first
    // 100 of the 300 bytes.
    ASSERT_TRUE(readFileBytes(utf8(path), 100, back).ok);
    EXPECT_EQ(back, Bytes(bytes.begin(), bytes.begin() + 100));
}

TEST_F(SharedFileTest, MissingFilesAndFoldersAreRefusedWithTheReason)
{
    fs::create_directory(mDir / "folder");
    struct Case
    {
        const char* name;
        fs::path path;
        bool exists;
        FileProblem onRead;
        // None means that the write must succeed: a missing file is an error to a reader, but to
        // the writer just a new file to make.
        FileProblem onWrite;
        const char* reason; // part of the message on reading
    };
    const Case cases[] = {
        {"nothing there", mDir / "none.kv5", false, FileProblem::Missing, FileProblem::None,
         "No such file or directory"},
        {"a folder", mDir / "folder", true, FileProblem::NotRegular, FileProblem::NotRegular,
         "directory"},
        {"in a folder that is not there", mDir / "no" / "x.kv5", false, FileProblem::Missing,
         FileProblem::Missing, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(existsAt(utf8(c.path)), c.exists);
        // Starts filled, so the check below proves that a refused read leaves no old bytes for the
        // caller to mistake for contents.
        Bytes back{1};
        const FileResult read = readFileBytes(utf8(c.path), 10, back);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.problem, c.onRead);
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << read.error;
        EXPECT_TRUE(back.empty());

        const FileResult written = writeFileAtomically(utf8(c.path), Bytes{1});
        EXPECT_EQ(written.ok, c.onWrite == FileProblem::None) << written.error;
        if (!written.ok) {
            EXPECT_EQ(written.problem, c.onWrite);
            EXPECT_FALSE(written.error.empty());
        }
        std::error_code ignored;
        // The write to the first case's path has made that file; it goes again so that only the
        // folder is left for the final listing. Where nothing was made, the removal does nothing.
        if (!c.exists)
            fs::remove(c.path, ignored);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"folder"});
}

TEST_F(SharedFileTest, AProtectedFileNeedsForceAndStaysProtected)
{
    const fs::path path = mDir / "factory.kv5";
    writeRaw(path, {'o', 'l', 'd'});
    constexpr fs::perms kAnyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path, kAnyWrite, fs::perm_options::remove);

    const FileResult refused = writeFileAtomically(utf8(path), Bytes{'n', 'e', 'w'});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.problem, FileProblem::WriteProtected);
    // The refusal must come before the old contents are touched.
    EXPECT_EQ(readAll(path), (Bytes{'o', 'l', 'd'}));

    const FileResult forced = writeFileAtomically(utf8(path), Bytes{'n', 'e', 'w'}, WriteOptions{true});
    ASSERT_TRUE(forced.ok) << forced.error;
    EXPECT_EQ(readAll(path), (Bytes{'n', 'e', 'w'}));
    // Masking with the three write bits leaves none only if forcing the write did not make the
    // file writable for good.
    EXPECT_EQ(fs::status(path).permissions() & kAnyWrite, fs::perms::none);
    EXPECT_EQ(names(), std::vector<std::string>{"factory.kv5"});
}

TEST_F(SharedFileTest, BothNamesOfAFileSeeTheNewContents)
{
    writeRaw(mDir / "first", {'o', 'l', 'd'});
    // Both names now stand for one file. Putting a new file in place of one name would leave the
    // other on the old contents, so the check on the second name fails unless the write keeps the
    // names together.
    fs::create_hard_link(mDir / "first", mDir / "second");
    const FileResult written = writeFileAtomically(utf8(mDir / "first"), Bytes{'n', 'e', 'w'});
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(readAll(mDir / "second"), (Bytes{'n', 'e', 'w'}));
    // Still one file under two names: a write through the second reaches the first.
    ASSERT_TRUE(writeFileAtomically(utf8(mDir / "second"), Bytes{'t', 'w', 'o'}).ok);
    EXPECT_EQ(readAll(mDir / "first"), (Bytes{'t', 'w', 'o'}));
}

} // namespace
