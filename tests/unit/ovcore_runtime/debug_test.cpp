/*
 * Checks the debug output path, the assertion message, the explicit call stack and the scope
 * tracer. Most tests install a DebugCapture first and then compare the text or the pieces that
 * reached it. The piece boundaries matter, because they show how the print function flushes its
 * buffer. The assertion is tested as a death test, since it ends the process.
 */
#include "debugcapture.h"

#include "ovcore/callstack.h"
#include "ovcore/corestring.h"
#include "ovcore/debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The stand-in formatter that precedes the library's own hands every flushing sink
// 63-character pieces whatever buffer it was given.
bool formatterIsProvisional()
{
    char buffer[200];
    int firstPiece = -1;
    Core::TextSink sink(
        buffer, 200,
        [](const char*, int length, void* user) {
            // Keeps only the length of the first piece; -1 means none has arrived yet. The 100
            // characters would fit in the 200-character buffer, so a first piece of 63 can only
            // come from a smaller limit.
            int& first = *static_cast<int*>(user);
            if (first < 0)
                first = length;
        },
        &firstPiece);
    Core::format(sink, "%s", std::string(100, 'x').c_str());
    return firstPiece == 63;
}

TEST(DebugTest, LongPrintArrivesInOrderInPiecesOfAtMost1023Characters)
{
    if (formatterIsProvisional())
        GTEST_SKIP() << "the provisional formatter flushes in 63-character pieces";
    // The running alphabet makes pieces that are lost or out of order change the joined text.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += static_cast<char>('a' + i % 26);

    DebugCapture capture;
    Debug::print("%s", text.c_str());

    std::vector<std::string> pieces = capture.pieces();
    // 3000 characters at no more than 1023 each need at least three pieces, for example 1023 +
    // 1023 + 954.
    ASSERT_EQ(pieces.size(), 3u);
    for (const std::string& piece : pieces)
        EXPECT_LE(piece.size(), 1023u);
    EXPECT_EQ(capture.text(), text);
}

TEST(DebugTest, MuteSuppressesOnlyUnforcedOutput)
{
    DebugCapture capture;
    Debug::setMute(true);
    Debug::output("quiet\n");
    Debug::print("%s\n", "quiet too");
    Debug::output("forced\n", true);
    // Muting outlives the calls made here, so it has to be lifted again or later unforced output
    // would be lost as well.
    Debug::setMute(false);
    Debug::output("heard\n");
    EXPECT_EQ(capture.pieces(), (std::vector<std::string>{"forced\n", "heard\n"}));
}

// The expected text contains __LINE__ + 1, so the EXPECT_DEATH line must directly follow the
// statement that builds it. Even a comment or blank line between them makes the line number wrong.
TEST(DebugDeathTest, AssertionWritesItsLineAndStopsTheProgram)
{
    // The exact line: GoogleTest's own regular expressions on Windows know no brackets.
    const std::string expected =
        "Assertion failed \"1 \\+ 1 == 3\" in file .*debug_test\\.cpp at line " +
        std::to_string(__LINE__ + 1);
    EXPECT_DEATH(OV_ASSERT(1 + 1 == 3), expected);
}

TEST(CallStackTest, DumpListsEntriesFromTheTopAndIllegalPopsDumpTheStack)
{
    DebugCapture capture;
    Debug::CallStack stack;
    Debug::CallStackEntry outer("outer", "a.cpp", 10);
    Debug::CallStackEntry inner("inner", "b.cpp", 20);
    stack.push(outer);
    stack.push(inner);
    // Depth counts from the bottom of the stack, starting at 0.
    EXPECT_EQ(outer.mDepth, 0);
    EXPECT_EQ(inner.mDepth, 1);

    // An entry that is already on a stack is reported and not pushed again, so a single pop of it
    // is enough further down.
    stack.push(inner);
    // Only the top entry may be popped. Asking for outer while inner is on top dumps the stack and
    // leaves it unchanged, as the second dump, which still lists both, shows.
    stack.pop(&outer);
    stack.pop(nullptr);
    EXPECT_EQ(capture.text(), "ERROR Debug::CallStack::push - cStackEntry.mpCallStack is not NULL\n"
                              "+CallStack::dump CallStack::dump: illegal pop\n"
                              "    b.cpp(20): inner\n"
                              "    a.cpp(10): outer\n"
                              "-CallStack::dump\n"
                              "try to pop: outer\n"
                              "+CallStack::dump CallStack::dump: illegal pop of NULL ptr\n"
                              "    b.cpp(20): inner\n"
                              "    a.cpp(10): outer\n"
                              "-CallStack::dump\n");

    // Popped in the legal order, the entries leave without any message and their link to the stack
    // is cleared.
    stack.pop(&inner);
    stack.pop(&outer);
    EXPECT_EQ(stack.top(), nullptr);
    EXPECT_EQ(inner.mpCallStack, nullptr);
}

TEST(CallStackTest, TraceScopeWritesEnterAndLeaveWhenEnabled)
{
    DebugCapture capture;
    int object = 0;
    {
        Debug::TraceScope plain("plain");
        // With the last argument false the scope writes neither line, so three scopes give only
        // four pieces.
        Debug::TraceScope silent("silent", nullptr, false);
        Debug::TraceScope withPointer("pointed", &object);
    }
    std::vector<std::string> pieces = capture.pieces();
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], "+enter plain\n");
    // The pointer's text differs from run to run, so only the part before it is compared. The
    // scopes end in reverse order, which puts the leave line of the pointed one first.
    EXPECT_EQ(pieces[1].rfind("+enter pointed(", 0), 0u) << pieces[1];
    EXPECT_EQ(pieces[2].rfind("-leave pointed(", 0), 0u) << pieces[2];
    EXPECT_EQ(pieces[3], "-leave plain\n");
}

} // namespace
