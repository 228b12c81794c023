/*
 * Checks conversion between UTF-8, UTF-16 and UTF-32, from whole-string functions down to the
 * reader and writer of single code points. Valid texts must agree across the measuring,
 * buffer-filling and allocating functions. Broken input must still yield text: bad UTF-8 bytes
 * become escape code points, while bad UTF-16 and UTF-32 units become U+FFFD, and the result is
 * flagged as malformed. Further tests fix what happens at capacity limits, where a code point is
 * either written whole or left out.
 */
#include "ovcore/unitext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Core::CodePointReader;
using Core::CodePointWriter;
using Core::TextEncoding;

// One text in three encodings. The string sizes double as the expected results of the measuring
// functions, which leave out the terminator.
struct SameText
{
    std::string utf8;
    std::u16string utf16;
    std::u32string utf32;
};

// U+1F3B9, a space and U+FFFD take 4 + 1 + 3 = 8 bytes, 2 + 1 + 1 = 4 UTF-16 units and 3 code
// points. Some literals are split in two because a hex escape would otherwise swallow the
// following digit or letter.
const SameText kTexts[] = {
    {"", u"", U""},
    {"abc", u"abc", U"abc"},
    {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", U"\u00E9t\u00E9"},
    {"\xE2\x82\xAC" "1", u"\u20AC1", U"\u20AC1"},
    {"\xF0\x9F\x8E\xB9 \xEF\xBF\xBD", u"\U0001F3B9 \uFFFD", U"\U0001F3B9 \uFFFD"},
    {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", U"\U0010FFFF"},
};

TEST(UniTextTest, ConversionsAgreeInEveryDirection)
{
    for (const SameText& t : kTexts) {
        SCOPED_TRACE(t.utf8);
        EXPECT_EQ(Core::measureUtf16(t.utf8.c_str()), static_cast<int>(t.utf16.size()));
        EXPECT_EQ(Core::measureUtf16(t.utf32.c_str()), static_cast<int>(t.utf16.size()));
        EXPECT_EQ(Core::measureUtf32(t.utf8.c_str()), static_cast<int>(t.utf32.size()));
        EXPECT_EQ(Core::measureUtf32(t.utf16.c_str()), static_cast<int>(t.utf32.size()));
        EXPECT_EQ(Core::measureUtf8(t.utf16.c_str()), static_cast<int>(t.utf8.size()));
        EXPECT_EQ(Core::measureUtf8(t.utf32.c_str()), static_cast<int>(t.utf8.size()));

        char16_t utf16[32];
        char32_t utf32[32];
        char utf8[32];
        const auto fromUtf8 = Core::convertToUtf16(utf16, 32, t.utf8.c_str());
        EXPECT_EQ(std::u16string(utf16), t.utf16);
        EXPECT_TRUE(fromUtf8.complete);
        // One of the texts contains a genuine U+FFFD, which must not be mistaken for the sign of a
        // decoding error.
        EXPECT_FALSE(fromUtf8.malformed);
        Core::convertToUtf16(utf16, 32, t.utf32.c_str());
        EXPECT_EQ(std::u16string(utf16), t.utf16);
        Core::convertToUtf32(utf32, 32, t.utf8.c_str());
        EXPECT_EQ(std::u32string(utf32), t.utf32);
        Core::convertToUtf32(utf32, 32, t.utf16.c_str());
        EXPECT_EQ(std::u32string(utf32), t.utf32);
        Core::convertToUtf8(utf8, 32, t.utf16.c_str());
        EXPECT_EQ(std::string(utf8), t.utf8);
        Core::convertToUtf8(utf8, 32, t.utf32.c_str());
        EXPECT_EQ(std::string(utf8), t.utf8);

        // The temporary owner lives until the end of the full expression, so the string has copied
        // the characters before they are freed.
        EXPECT_EQ(std::u16string(Core::newUtf16(t.utf8.c_str()).get()), t.utf16);
        EXPECT_EQ(std::u16string(Core::newUtf16(t.utf32.c_str()).get()), t.utf16);
        EXPECT_EQ(std::u32string(Core::newUtf32(t.utf8.c_str()).get()), t.utf32);
        EXPECT_EQ(std::u32string(Core::newUtf32(t.utf16.c_str()).get()), t.utf32);
        EXPECT_EQ(std::string(Core::newUtf8(t.utf16.c_str()).get()), t.utf8);
        EXPECT_EQ(std::string(Core::newUtf8(t.utf32.c_str()).get()), t.utf8);
    }
    // A null source gives an empty owner and not an empty string. The cast is needed to choose the
    // overload.
    EXPECT_FALSE(Core::newUtf16(static_cast<const char*>(nullptr)));
}

TEST(UniTextTest, MalformedUtf8GivesEscapedBytes)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        std::u32string expected;
    };
    // Each byte of a rejected sequence becomes 0xEE00 plus its value, so 0xC0 0x80 turns into
    // U+EEC0 U+EE80 and the original bytes can be recovered. Decoding resumes right after a broken
    // sequence: the 'z' following 0xE2 0x82 comes through unchanged.
    const Case cases[] = {
        {"overlong NUL", "\xC0\x80", U"\uEEC0\uEE80"},
        {"overlong slash", "\xE0\x80\xAF", U"\uEEE0\uEE80\uEEAF"},
        {"surrogate", "\xED\xA0\x80", U"\uEEED\uEEA0\uEE80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uEEF4\uEE90\uEE80\uEE80"},
        {"five-byte form", "\xF8\x88\x80\x80\x80", U"\uEEF8\uEE88\uEE80\uEE80\uEE80"},
        {"lead byte F5", "\xF5z", U"\uEEF5z"},
        {"stray continuation", "\x80" "A", U"\uEE80A"},
        {"sequence cut by the end", "a\xE2\x82", U"a\uEEE2\uEE82"},
        {"sequence cut by a plain byte", "\xE2\x82z", U"\uEEE2\uEE82z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char32_t utf32[16];
        const auto result = Core::convertToUtf32(utf32, 16, c.bytes.c_str());
        EXPECT_EQ(std::u32string(utf32), c.expected);
        EXPECT_TRUE(result.malformed);
        // Measuring must count escapes just as converting writes them, otherwise a buffer sized by
        // the measurement would be too small.
        EXPECT_EQ(Core::measureUtf32(c.bytes.c_str()), static_cast<int>(c.expected.size()));
    }

    // A sequence cut by the unit limit is malformed too, and nothing beyond the limit is read.
    CodePointReader reader("\xE2\x82\xAC", TextEncoding::Utf8, 2);
    // The reader may see only two of the three bytes. A failed sequence gives up one byte per
    // read, so the second byte comes back as an escape of its own.
    EXPECT_EQ(reader.read(), 0xEEE2u);
    EXPECT_EQ(reader.state(), CodePointReader::State::Malformed);
    EXPECT_EQ(reader.read(), 0xEE82u);
    // Both permitted bytes are used up, so this read serves only to move the state to End.
    reader.read();
    EXPECT_EQ(reader.state(), CodePointReader::State::End);
}

TEST(UniTextTest, MalformedUtf16AndUtf32GiveTheReplacementCharacter)
{
    const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
    const char16_t loneLow[] = {0xDC00, u'b', 0};
    const char16_t pair[] = {0xD83C, 0xDFB9, 0};
    // A surrogate value and a number above 0x10FFFF are both invalid in UTF-32. Each becomes
    // U+FFFD, three bytes in UTF-8, so the output is 3 + 3 + 1 bytes plus the terminator.
    const char32_t invalid32[] = {0xD800, 0x110000, U'c', 0};

    char32_t utf32[8];
    EXPECT_TRUE(Core::convertToUtf32(utf32, 8, loneHigh).malformed);
    // One lone surrogate gives one replacement, and the ordinary letter after it is not consumed.
    EXPECT_EQ(std::u32string(utf32), U"a\uFFFDb");
    EXPECT_TRUE(Core::convertToUtf32(utf32, 8, loneLow).malformed);
    EXPECT_EQ(std::u32string(utf32), U"\uFFFDb");
    // The limit cuts the pair: its first half stands alone.
    EXPECT_TRUE(Core::convertToUtf32(utf32, 8, pair, 1).malformed);
    EXPECT_EQ(std::u32string(utf32), U"\uFFFD");

    char utf8[16];
    EXPECT_TRUE(Core::convertToUtf8(utf8, 16, invalid32).malformed);
    EXPECT_EQ(std::string(utf8), "\xEF\xBF\xBD\xEF\xBF\xBD" "c");
}

TEST(UniTextTest, FillingStopsBeforeACodePointThatDoesNotFit)
{
    // The filler shows whether a terminator was really written after the last unit that fitted.
    char16_t utf16[8] = {u'#', u'#', u'#', u'#'};
    // Capacity includes the terminator. 'a' takes one unit, and the pair would need two more plus
    // the terminator, 4 in all against 3, so it is left out whole.
    auto result = Core::convertToUtf16(utf16, 3, U"a\U0001F3B9");
    EXPECT_EQ(result.units, 1);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(std::u16string(utf16), u"a");

    char utf8[8];
    // The first sign fills 3 bytes and the terminator the fourth; the second sign no longer fits.
    result = Core::convertToUtf8(utf8, 4, U"\u20AC\u20AC");
    EXPECT_EQ(result.units, 3);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(std::string(utf8), "\xE2\x82\xAC");

    utf8[0] = '#';
    // With capacity 0 not even a terminator may be written, so the marker byte has to survive.
    result = Core::convertToUtf8(utf8, 0, U"x");
    EXPECT_EQ(result.units, 0);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(utf8[0], '#');

    char32_t utf32[8];
    // Here the source limit ends the text, not the buffer, so the conversion counts as complete.
    result = Core::convertToUtf32(utf32, 8, "abcdef", 3);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(std::u32string(utf32), U"abc");
}

TEST(UniTextTest, LengthsCopiesAndDuplicates)
{
    int codePoints = -1;
    // The return value counts units and the output parameter counts code points: the surrogate
    // pair makes it 4 against 3. A length of -1 sets no limit.
    EXPECT_EQ(Core::textLength(u"a\U0001F3B9b", -1, &codePoints), 4);
    EXPECT_EQ(codePoints, 3);
    EXPECT_EQ(Core::utf8Length("\xC3\xA9\x80z", -1, &codePoints), 4);
    EXPECT_EQ(codePoints, 1) << "counting stops at the first malformed sequence";
    EXPECT_EQ(Core::textLength(U"abc", 2, &codePoints), 2);
    EXPECT_EQ(codePoints, 2);
    EXPECT_EQ(Core::textLength(static_cast<const char16_t*>(nullptr)), 0);

    char utf8[8];
    // The size includes the terminator while the returned length does not. The full text needs 4 +
    // 1 = 5 bytes; with 3 the sign is dropped and not cut in the middle.
    EXPECT_EQ(Core::utf8Copy(utf8, "a\xE2\x82\xAC", 3), 1);
    EXPECT_STREQ(utf8, "a");
    EXPECT_EQ(Core::utf8Copy(utf8, "a\xE2\x82\xAC", 5), 4);
    EXPECT_STREQ(utf8, "a\xE2\x82\xAC");

    char16_t utf16[8];
    // A pair and its terminator need 3 units. With 2 nothing is copied, but the buffer is still
    // terminated.
    EXPECT_EQ(Core::copyText(utf16, u"\U0001F3B9", 2), 0);
    EXPECT_EQ(utf16[0], 0);
    EXPECT_EQ(Core::copyText(utf16, u"\U0001F3B9", 3), 2);
    // No capacity is passed, so the caller must ensure there is room: here 2 + 1 units and the
    // terminator in a buffer of 8.
    Core::appendText(utf16, u"x");
    EXPECT_EQ(std::u16string(utf16), u"\U0001F3B9x");

    char32_t utf32[8];
    EXPECT_EQ(Core::copyText(utf32, U"abcd", 3), 2);
    Core::appendText(utf32, U"yz");
    EXPECT_EQ(std::u32string(utf32), U"abyz");
    EXPECT_EQ(std::u32string(Core::duplicateText(utf32).get()), U"abyz");
    EXPECT_EQ(std::u16string(Core::duplicateText(utf16).get()), u"\U0001F3B9x");
}

TEST(UniTextTest, ReaderStatesAndWriterResults)
{
    CodePointReader latin1("\xE9", TextEncoding::Latin1);
    // The byte has to be widened as unsigned. Where char is signed, plain widening would give
    // 0xFFFFFFE9.
    EXPECT_EQ(latin1.read(), 0xE9u);
    EXPECT_EQ(latin1.state(), CodePointReader::State::Ok);
    EXPECT_EQ(latin1.read(), 0u);
    // A zero unit is reported as Terminator, as distinct from End, which means the limit was
    // reached.
    EXPECT_EQ(latin1.state(), CodePointReader::State::Terminator);
    EXPECT_FALSE(latin1.sawMalformed());

    // A null text reads as one that has already ended.
    CodePointReader absent(nullptr, TextEncoding::Utf8);
    EXPECT_EQ(absent.read(), 0u);
    EXPECT_TRUE(absent.atEnd());

    char8_t bytes[4];
    CodePointWriter latin1Writer(bytes, TextEncoding::Latin1, 3);
    EXPECT_EQ(latin1Writer.write(0xE9), CodePointWriter::Result::Ok);
    // A character outside Latin-1 is replaced by '?' and uses one unit. The two invalid values
    // after it use none, which is why 'z' lands in the third unit.
    EXPECT_EQ(latin1Writer.write(0x20AC), CodePointWriter::Result::Replaced);
    EXPECT_EQ(latin1Writer.write(0xDC00), CodePointWriter::Result::Invalid);
    EXPECT_EQ(latin1Writer.write(0x110000), CodePointWriter::Result::Invalid);
    EXPECT_EQ(latin1Writer.write('z'), CodePointWriter::Result::Ok);
    EXPECT_EQ(latin1Writer.write('!'), CodePointWriter::Result::Full);
    // The writer does not hold back room for the terminator. All three units are used, so
    // terminate fails and the bytes have to be compared singly.
    EXPECT_FALSE(latin1Writer.terminate());
    EXPECT_EQ(latin1Writer.position(), 3);
    EXPECT_EQ(bytes[0], 0xE9);
    EXPECT_EQ(bytes[1], '?');
    EXPECT_EQ(bytes[2], 'z');

    char16_t units[3];
    CodePointWriter utf16Writer(units, TextEncoding::Utf16, 3);
    EXPECT_EQ(utf16Writer.write(0x1F3B9), CodePointWriter::Result::Ok);
    // The second pair needs two units and only one is left. Nothing is written, which leaves that
    // unit for the terminator.
    EXPECT_EQ(utf16Writer.write(0x1F3B9), CodePointWriter::Result::Full);
    EXPECT_TRUE(utf16Writer.terminate());
    EXPECT_EQ(std::u16string(units), u"\U0001F3B9");
}

} // namespace
