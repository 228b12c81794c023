/*
 * Checks the library's own printf-style formatter and its small text helpers against tables of
 * exact results. Format calls go either into a caller's buffer, where the text, the returned count
 * and the bytes beyond the capacity are compared, or into a sink that hands filled pieces to a
 * callback. The same formatter also runs with no buffer, where it just counts. The remaining tests
 * cover text length, copying, comparison, case changes and integers as text, with null pointers,
 * limits and refused input among the cases. The tests share no changing state and can run in any
 * order.
 */
#include "ovcore/corestring.h"
#include "ovcore/formatfloat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The same formatter without the compiler's format check, for the conversions and flags that
// only this library knows ("%P", "%I", zero-padded text) and for deliberately broken formats.
int formatUnchecked(char* buffer, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Core::formatToBufferV(buffer, capacity, format, args);
    va_end(args);
    return result;
}

const char kName40[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
// Forty letters and the terminator. The table's first case cuts this name, so its length must not
// change unnoticed.
static_assert(sizeof kName40 == 41);

// One row of the table. The call is stored as a function because every row has its own argument
// types, which a plain data row could not carry.
struct FormatCase
{
    const char* what;
    // Room in characters, terminator included. With 0 nothing may be written and the call just
    // counts.
    size_t capacity;
    std::function<int(char*, size_t)> call;
    std::string expected;
    // The length when the text fits, the capacity when it was cut, and the full length when only
    // counting. "abc" in 4 gives 3, while "abcd" in 4 leaves "abc" and gives 4, so a result equal
    // to the capacity tells of a cut.
    int result;
};

std::vector<FormatCase> formatCases()
{
    using Core::formatToBuffer;
    // Has no terminator on purpose, so "%.3s" must stop by its precision. The lambda below
    // captures the array by value, because the returned table outlives this function.
    const char unterminated[4] = {'w', 'x', 'y', 'z'};
    // Some results worked out. In the first row "%3d " takes 4 characters, and with 27 letters and
    // the terminator that fills 32. An unsigned byte keeps 300 - 256 = 44 and an unsigned 16-bit
    // value 70000 - 65536 = 4464, while "%hhd" leaves 300 as it is. A pointer is padded to 8 hex
    // digits but grows beyond that, to 12 for 0x12345678ABCD. A format that breaks off at an
    // unknown conversion keeps the text before it and returns its length.
    return {
        {"list line cut at capacity 32", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%3d %s", 5, kName40); },
            "  5 " + std::string(kName40, 27), 32},
        {"%02X of 7", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%02X", 7); }, "07", 2},
        {"%02X of 0x3F", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%02X", 0x3F); }, "3F", 2},
        {"%d of 63", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%d", 63); }, "63", 2},
        {"precision 0 of 0", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%.0d", 0); }, "", 0},
        {"precision 0 of 0 in width 3", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%3.0x|", 0u); }, "   |", 4},
        {"alternate hex of 0", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%#x", 0u); }, "0", 1},
        {"alternate hex of 255", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%#X", 255u); }, "0XFF", 4},
        {"alternate hex zero padded", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%#08x", 255u); }, "0x0000ff", 8},
        {"alternate octal of 8", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%#o", 8u); }, "010", 3},
        {"alternate octal of 0, precision 0", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%#.0o", 0u); }, "0", 1},
        {"alternate octal with precision zeros", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%#.4o", 8u); }, "0010", 4},
        {"plus flag", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%+d", 5); }, "+5", 2},
        {"plus flag, negative", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%+d", -5); }, "-5", 2},
        {"space flag", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "% d", 5); }, " 5", 2},
        {"left-justified in width 4", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%-4d|", 7); }, "7   |", 5},
        {"zero padding after the sign", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%05d", -42); }, "-0042", 5},
        {"minus cancels zero", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "%-05d|", 3); }, "3    |", 6},
        {"precision cancels zero", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "%08.3d", 5); }, "     005", 8},
        {"width from argument", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%*d", 5, 42); }, "   42", 5},
        {"negative width from argument", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%*d|", -4, 42); }, "42  |", 5},
        {"precision from argument", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%.*d", 3, 7); }, "007", 3},
        {"negative precision from argument", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%.*d", -3, 7); }, "7", 1},
        {"precision limited to 512", 0, [](char* b, size_t c) { return formatToBuffer(b, c, "%.600d", 1); }, "", 512},
        {"%i", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%i", -7); }, "-7", 2},
        {"%hhu narrows to a byte", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "%hhu", 300); }, "44", 2},
        {"%hu narrows to 16 bits", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "%hu", 70000); }, "4464", 4},
        {"%hhd does not narrow", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "%hhd", 300); }, "300", 3},
        {"%u of -1", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%u", -1); }, "4294967295", 10},
        {"%lld of the smallest value", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%lld", LLONG_MIN); },
            "-9223372036854775808", 20},
        {"%llx of all ones", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%llx", ~0ull); }, "ffffffffffffffff", 16},
        {"%ld", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%ld", -5L); }, "-5", 2},
        {"%zu", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%zu", size_t{1} << 40); }, "1099511627776", 13},
        {"%td", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%td", ptrdiff_t{-9}); }, "-9", 2},
        {"%Ix reads a pointer-sized value", 32, [](char* b, size_t c) { return formatUnchecked(b, c, "%Ix", uintptr_t{1} << 36); },
            "1000000000", 10},
        {"%p", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%p", reinterpret_cast<void*>(0xab12)); }, "0000AB12", 8},
        {"%P", 32, [](char* b, size_t c) { return formatUnchecked(b, c, "%P", reinterpret_cast<void*>(0xab12)); }, "0000AB12", 8},
        {"%p of a pointer above 32 bits", 32,
            [](char* b, size_t c) { return formatToBuffer(b, c, "%p", reinterpret_cast<void*>(0x12345678ABCDull)); },
            "12345678ABCD", 12},
        {"%c", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%c", 'A' + 256); }, "A", 1},
        {"%c zero padded", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "%03c", 'a'); }, "00a", 3},
        {"%c left-justified", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%-3c|", 'a'); }, "a  |", 4},
        {"%s zero padded", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "%05s", "ab"); }, "000ab", 5},
        {"%s cut to precision", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%.2s", "abcdef"); }, "ab", 2},
        {"%s precision longer than text", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "%.9s", "abc"); }, "abc", 3},
        {"%s reads no further than the precision", 16,
            [unterminated](char* b, size_t c) { return formatToBuffer(b, c, "%.3s", unterminated); }, "wxy", 3},
        {"%s of an absent text", 16,
            [](char* b, size_t c) { return formatUnchecked(b, c, "%s", static_cast<const char*>(nullptr)); }, "(null)", 6},
        {"%%", 16, [](char* b, size_t c) { return formatToBuffer(b, c, "100%%"); }, "100%", 4},
        {"capacity 1", 1, [](char* b, size_t c) { return formatToBuffer(b, c, "%d", 12345); }, "", 1},
        {"exactly full", 4, [](char* b, size_t c) { return formatToBuffer(b, c, "abc"); }, "abc", 3},
        {"one too many", 4, [](char* b, size_t c) { return formatToBuffer(b, c, "abcd"); }, "abc", 4},
        {"no buffer gives the length", 0, [](char*, size_t) { return formatToBuffer(nullptr, 0, "%s-%d", "abc", 42); }, "", 6},
        {"capacity 0 only counts", 0, [](char* b, size_t) { return formatToBuffer(b, 0, "%s-%d", "abc", 42); }, "", 6},
        {"absent format", 16, [](char* b, size_t c) { return formatUnchecked(b, c, nullptr); }, "", 0},
        {"%% at the end stops", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "abc%"); }, "abc", 3},
        {"unknown conversion stops", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "ab%bcd%d", 5); }, "ab", 2},
        {"conversion above x stops", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "x%yz"); }, "x", 1},
        {"conversion below A stops", 16, [](char* b, size_t c) { return formatUnchecked(b, c, "x%5@z"); }, "x", 1},
        {"%f", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%.2f", 3.14159); }, "3.14", 4},
        {"%f with flags and widths from arguments", 32,
            [](char* b, size_t c) { return formatToBuffer(b, c, "%-+*.*f|", 8, 1, 2.25); }, "+2.2    |", 9},
        {"%lf", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%lf", 0.5); }, "0.500000", 8},
        {"%E", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%E", 12345.0); }, "1.234500E+04", 12},
        {"%G", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%G", 1e-10); }, "1E-10", 5},
        {"%a", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%a", 1.0); }, "0x1p+0", 6},
        {"%08.3f", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "%08.3f", -1.5); }, "-001.500", 8},
        {"long float text goes through the heap", 256,
            [](char* b, size_t c) { return formatToBuffer(b, c, "%.200f", 1.0); }, "1." + std::string(200, '0'), 202},
        {"float inside text", 32, [](char* b, size_t c) { return formatToBuffer(b, c, "[%g|%d]", 0.25, 3); }, "[0.25|3]", 8},
    };
}

TEST(CoreFormatTest, FormatsEveryCaseIntoABoundedBuffer)
{
    for (const FormatCase& c : formatCases()) {
        SCOPED_TRACE(c.what);
        // Larger than the greatest capacity in the table, 256, so that the byte just past the
        // capacity can be examined. A new row must stay below 300.
        char buffer[300];
        std::memset(buffer, '#', sizeof buffer);
        const int result = c.call(buffer, c.capacity);
        EXPECT_EQ(result, c.result);
        if (c.capacity > 0) {
            // Making a string from the buffer reads up to the terminator, so this also depends on
            // the text being terminated within its capacity, even when cut.
            EXPECT_EQ(std::string(buffer), c.expected);
            EXPECT_EQ(buffer[c.capacity], '#') << "written past the capacity";
        } else {
            EXPECT_EQ(buffer[0], '#') << "a counting call wrote";
        }
    }
}

// Receives what a flushing sink hands over, one entry per call, so that a test sees where the text
// was split and not just the joined result.
struct Pieces
{
    std::vector<std::string> texts;

    // Static, so that it can serve as a plain callback; the object comes back through the user
    // pointer. The text is copied by its given length, without counting on a terminator.
    static void collect(const char* text, int length, void* user)
    {
        static_cast<Pieces*>(user)->texts.emplace_back(text, static_cast<size_t>(length));
    }
};

TEST(CoreFormatTest, FlushingSinkWithInternalBufferHandsOverPiecesOf63)
{
    Pieces pieces;
    // With no buffer of the caller's but a callback, the sink collects in its own. Of 100
    // characters the first 63 go out when it is full and the other 37 at the end of the call.
    Core::TextSink sink(nullptr, 0, &Pieces::collect, &pieces);
    const std::string text(100, 'q');

    EXPECT_EQ(Core::format(sink, "%s", text.c_str()), 100);

    ASSERT_EQ(pieces.texts.size(), 2u);
    EXPECT_EQ(pieces.texts[0].size(), 63u);
    EXPECT_EQ(pieces.texts[1].size(), 37u);
    EXPECT_EQ(pieces.texts[0] + pieces.texts[1], text);
}

TEST(CoreFormatTest, FlushingSinkFlushesEachTimeItsBufferFills)
{
    Pieces pieces;
    char buffer[10];
    Core::TextSink sink(buffer, 10, &Pieces::collect, &pieces);

    // Padding, a run and single characters all pass through the same buffer.
    EXPECT_EQ(Core::format(sink, "%12d%s%c", 7, "abcdefgh", '!'), 21);
    EXPECT_EQ(pieces.texts, (std::vector<std::string>{"          ", " 7abcdefgh", "!"}));

    // A later call starts again from empty counters; nothing is flushed for an empty text.
    pieces.texts.clear();
    EXPECT_EQ(Core::format(sink, "%s", ""), 0);
    EXPECT_TRUE(pieces.texts.empty());
    // A text that just fills the buffer gives one piece, with no empty one after it.
    EXPECT_EQ(Core::format(sink, "%s", "0123456789"), 10);
    EXPECT_EQ(pieces.texts, std::vector<std::string>{"0123456789"});
}

TEST(CoreFormatTest, CountConversionStoresWhatTheSinkHasCounted)
{
    int counted = -1;
    // The outer two values are guards: "%hhn" may store one byte only, and a wider store would
    // overwrite a neighbour.
    signed char small[3] = {11, -1, 11};
    long long wide = -1;
    char buffer[32];
    // The counts are 3 after "abc" and 6 after " de". The third conversion stores 6 again, because
    // the one before it produced no text, and the final mark brings the result to 7.
    EXPECT_EQ(Core::formatToBuffer(buffer, sizeof buffer, "abc%n de%hhn%lln!", &counted, &small[1], &wide), 7);
    EXPECT_STREQ(buffer, "abc de!");
    EXPECT_EQ(counted, 3);
    EXPECT_EQ(small[1], 6);
    EXPECT_EQ(small[0], 11);
    EXPECT_EQ(small[2], 11);
    EXPECT_EQ(wide, 6);

    // A bounded sink counts what it holds; an absent pointer is skipped.
    counted = -1;
    // Six characters meet a capacity of 4, so both the result and the stored count are 4, although
    // the buffer holds three and a terminator. The null pointer still uses up its argument, so the
    // second conversion reaches the right one.
    EXPECT_EQ(formatUnchecked(buffer, 4, "abcdef%n%n", static_cast<int*>(nullptr), &counted), 4);
    EXPECT_EQ(counted, 4);

    // A counting sink counts everything.
    counted = -1;
    // The padding alone makes up the 20: the text is empty and no buffer exists.
    EXPECT_EQ(Core::formatToBuffer(nullptr, 0, "%20s%n", "", &counted), 20);
    EXPECT_EQ(counted, 20);
}

TEST(CoreFormatTest, FormatFloatRefusesOverlongSpecifications)
{
    Core::TextSink sink(nullptr, 0, nullptr, nullptr);
    // Called by hand because formatFloat() is used here directly, without Core::format() around
    // it.
    sink.begin();
    // The specification comes to 72 characters: the percent sign, 70 zeros and the letter. The
    // refusal is an assertion that ends the process, so the macro runs the statement in a child
    // process and looks for the message in its error output.
    const std::string spec = "%" + std::string(70, '0') + "f";
    EXPECT_DEATH(Core::formatFloat(sink, 1.0, spec.c_str(), static_cast<int>(spec.size())),
                 "Assertion failed");
}

TEST(CoreTextTest, LengthCopyAndAppend)
{
    int count = -1;
    // A limit of -1 means the whole text, and the count pointer may be left out. With a limit the
    // length is capped, and a null text has length 0.
    EXPECT_EQ(Core::textLength("hello", -1, &count), 5);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(Core::textLength("hello", 3), 3);
    EXPECT_EQ(Core::textLength(nullptr), 0);

    struct CopyCase
    {
        const char* source;
        int capacity;
        const char* expected;
        int copied;
    };
    // The capacity includes the terminator, so 4 leaves room for three letters and 1 for none. A
    // capacity of -1 sets no bound, and a null source gives an empty text.
    const CopyCase cases[] = {
        {"abcdef", -1, "abcdef", 6},
        {"abcdef", 4, "abc", 3},
        {"abc", 4, "abc", 3},
        {"abcdef", 1, "", 0},
        {nullptr, 8, "", 0},
    };
    for (const CopyCase& c : cases) {
        char buffer[16];
        // Filled with marks so that the comparison fails if the copy leaves out its terminator.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Core::copyText(buffer, c.source, c.capacity), c.copied);
        EXPECT_STREQ(buffer, c.expected);
    }
    // With capacity 0 not even a terminator may be written. The array brings its own, so it can be
    // compared as text afterwards.
    char untouched[4] = {'#', '#', '#', '\0'};
    EXPECT_EQ(Core::copyText(untouched, "abc", 0), 0);
    EXPECT_STREQ(untouched, "###");

    char text[16] = "ab";
    Core::appendText(text, "cd");
    // A null on either side is ignored, so the text ends up as "ab" and "cd" alone.
    Core::appendText(text, nullptr);
    Core::appendText(nullptr, "ef");
    EXPECT_STREQ(text, "abcd");

    const auto copy = Core::duplicateText("dup");
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy.get(), "dup");
    EXPECT_FALSE(Core::duplicateText(nullptr));
}

TEST(CoreTextTest, CompareWithAndWithoutCaseAndLimit)
{
    struct Case
    {
        const char* a;
        const char* b;
        int limit;
        int plain; // sign of compareText
        int noCase; // sign of compareTextNoCase
    };
    // In the fifth row 'A' (65) sorts before 'a' (97), but without case the three characters
    // within the limit are equal. The byte 0xE9 is 233 and must come after 'e' at 101; read as
    // signed it would be negative and come first. A null sorts before a text and equals another
    // null.
    const Case cases[] = {
        {"abc", "abc", -1, 0, 0},
        {"abc", "abd", -1, -1, -1},
        {"abc", "ab", -1, 1, 1},
        {"ABC", "abc", -1, -1, 0},
        {"Abcx", "aBcy", 3, -1, 0},
        {"abcx", "abcy", 3, 0, 0},
        {"[", "a", -1, -1, -1}, // '[' lies between the cases: no folding beyond A-Z
        {"\xE9", "e", -1, 1, 1}, // bytes compare unsigned
        {nullptr, "a", -1, -1, -1},
        {nullptr, nullptr, -1, 0, 0},
    };
    // Reduces a result to -1, 0 or 1, so the tests depend on its sign and not on its size.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        // The nulls are replaced for the trace, since a std::string must not be built from a null
        // pointer.
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " / " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(sign(Core::compareText(c.a, c.b, c.limit)), c.plain);
        EXPECT_EQ(sign(Core::compareTextNoCase(c.a, c.b, c.limit)), c.noCase);
    }

    // An array and not a pointer to a literal, because the text is changed in place. The digits,
    // the underscore and the byte 0xE9 have to come through both changes unaltered.
    char text[] = "Mixed 12 Case_z\xE9";
    Core::makeUpperAscii(text);
    EXPECT_STREQ(text, "MIXED 12 CASE_Z\xE9");
    Core::makeLowerAscii(text);
    EXPECT_STREQ(text, "mixed 12 case_z\xE9");
}

TEST(CoreTextTest, IntegerToText)
{
    struct Case
    {
        int64_t value;
        int base;
        bool upper;
        int width;
        int capacity;
        const char* expected;
    };
    // The width counts the sign: -5 in base 2 is 101, and a width of 6 gives the minus and five
    // digits, "-00101". The smallest 64-bit value has no positive counterpart in its type, so it
    // shows that the sign is handled without a plain negation. The text 12345 needs 6 places with
    // its terminator and is refused at 5.
    const Case cases[] = {
        {0, 10, false, 0, 8, "0"},
        {-42, 10, false, 0, 8, "-42"},
        {255, 16, false, 0, 8, "ff"},
        {255, 16, true, 4, 8, "00FF"},
        {-5, 2, false, 6, 8, "-00101"},
        {INT64_MIN, 10, false, 0, 24, "-9223372036854775808"},
        {12345, 10, false, 0, 5, ""}, // does not fit with its terminator
        {7, 17, false, 0, 8, ""},     // base out of range
        {7, 1, false, 0, 8, ""},
    };
    for (const Case& c : cases) {
        // Starts with other text, so an empty expectation shows that a refused call clears the
        // buffer.
        char buffer[32] = "junk";
        const int n = Core::integerToText(buffer, c.capacity, c.value, c.base, c.upper, c.width);
        EXPECT_STREQ(buffer, c.expected);
        // The returned length leaves out the terminator and is 0 for a refused call.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    }
}

} // namespace
