// What stands in for a file on Windows without being one: the reserved device names and the
// device namespace. Nothing is read from or written to them, and nothing waits on them.
#include "common/fileio.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WindowsDeviceNamesTest, AreRefusedForReadingAndWriting)
{
    struct Case
    {
        const char* path;
        bool refusedBeforeOpening; // the device namespace is not even opened
        bool opens;                // the device opens (a console may not be there at all)
    };
    const Case cases[] = {
        {"NUL", false, true},
        {"CON", false, false},
        {"nul.kv5", false, true}, // the reserved names hold with any extension
        {"\\\\.\\NUL", true, true},
        {"\\\\.\\pipe\\kv5-no-such-pipe", true, true},
        {"//./CON", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes{1};
        const FileResult read = readFileBytes(c.path, 16, bytes);
        EXPECT_FALSE(read.ok);
        EXPECT_NE(read.problem, FileProblem::None);
        EXPECT_TRUE(bytes.empty());
        if (c.refusedBeforeOpening) {
            EXPECT_EQ(read.problem, FileProblem::NotRegular) << read.error;
            EXPECT_FALSE(existsAt(c.path));
        }

        const FileResult written = writeFileAtomically(c.path, std::vector<uint8_t>{1, 2, 3});
        EXPECT_FALSE(written.ok) << "a write to a device is lost, not kept";
        EXPECT_NE(written.problem, FileProblem::None);
        if (c.opens) {
            EXPECT_EQ(written.problem, FileProblem::NotRegular) << written.error;
        }
    }
}

} // namespace
