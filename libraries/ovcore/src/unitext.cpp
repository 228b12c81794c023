/*
 * Measures, copies, appends and duplicates zero-terminated text, and converts between UTF-8,
 * UTF-16 and UTF-32. Copying and appending go through plainLength and copyUnits, where lengths
 * count units, not code points. The conversions share one loop in convert, which passes code
 * points from a CodePointReader to a CodePointWriter; without a destination the same loop only
 * measures. The heap forms run it twice, first to size the block and then to fill it, so the
 * source must not change in between.
 */
#include "ovcore/unitext.h"

#include "ovcore/corestring.h"

#include <cstring>

namespace Core {

// ---------------------------------------------------------------------------------------------
// Length, copy, append, duplicate

namespace {

template <typename Unit>
int plainLength(const Unit* text, int maximum)
{
    int n = 0;
    if (text != nullptr) {
        // A negative maximum means no limit. The limit is tested before the unit is read, so text
        // without a terminator is not read past maximum.
        while ((maximum < 0 || n < maximum) && text[n] != 0)
            ++n;
    }
    return n;
}

int countCodePoints(const void* text, TextEncoding encoding, int units)
{
    CodePointReader reader(text, encoding, units);
    int count = 0;
    for (;;) {
        reader.read();
        // A malformed sequence ends the count, so the result covers only the code points before
        // it.
        if (reader.atEnd() || reader.state() == CodePointReader::State::Malformed)
            return count;
        ++count;
    }
}

// Returns units and reports code points separately: "é" in UTF-8 gives 2 units and 1 code point.
// Null text gives 0 for both.
template <typename Unit>
int unitLength(const Unit* text, int maximum, int* codePoints, TextEncoding encoding)
{
    const int n = plainLength(text, maximum);
    if (codePoints != nullptr)
        *codePoints = text != nullptr ? countCodePoints(text, encoding, n) : 0;
    return n;
}

// Copies n units and a terminator.
template <typename Unit>
int copyUnits(Unit* destination, const Unit* source, int n)
{
    // A null source arrives here with n = 0 and must not reach memcpy; the destination still
    // becomes an empty text.
    if (n > 0)
        std::memcpy(destination, source, static_cast<size_t>(n) * sizeof(Unit));
    destination[n] = 0;
    return n;
}

template <typename Unit>
HeapText<Unit> duplicateUnits(const Unit* text)
{
    if (text == nullptr)
        return nullptr;
    // The extra unit is the terminator, which memcpy then copies along with the text.
    const size_t size = (static_cast<size_t>(plainLength(text, -1)) + 1) * sizeof(Unit);
    HeapText<Unit> copy(static_cast<Unit*>(allocMemory(size)));
    if (copy)
        std::memcpy(copy.get(), text, size);
    return copy;
}

// Continuation bytes have the top bits 10: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3 gives
// 0xC0.
constexpr bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

int textLength(const char16_t* text, int maximum, int* codePoints)
{
    return unitLength(text, maximum, codePoints, TextEncoding::Utf16);
}

int textLength(const char32_t* text, int maximum, int* codePoints)
{
    return unitLength(text, maximum, codePoints, TextEncoding::Utf32);
}

int utf8Length(const char* text, int maximum, int* codePoints)
{
    return unitLength(text, maximum, codePoints, TextEncoding::Utf8);
}

// A negative capacity copies without a limit; otherwise one unit is kept for the terminator. With
// capacity 3 and the units 'a', 0xD83D, 0xDE00, n starts at 2, the pair straddles the cut, and
// only 'a' is copied.
int copyText(char16_t* destination, const char16_t* source, int capacity)
{
    if (destination == nullptr || capacity == 0)
        return 0;
    int n = plainLength(source, capacity < 0 ? -1 : capacity - 1);
    // A pair cut by the capacity is left out whole.
    if (n > 0 && isHighSurrogate(source[n - 1]) && isLowSurrogate(source[n]))
        --n;
    return copyUnits(destination, source, n);
}

int copyText(char32_t* destination, const char32_t* source, int capacity)
{
    if (destination == nullptr || capacity == 0)
        return 0;
    // Each code point is one unit here, so a cut cannot split one.
    return copyUnits(destination, source, plainLength(source, capacity < 0 ? -1 : capacity - 1));
}

int utf8Copy(char* destination, const char* source, int capacity)
{
    if (destination == nullptr || capacity == 0)
        return 0;
    int n = plainLength(source, capacity < 0 ? -1 : capacity - 1);
    // A sequence cut by the capacity is left out whole: step back to its lead byte (a sequence
    // has at most three continuation bytes) and leave that out too.
    if (n > 0 && isUtf8Continuation(source[n])) {
        // For the bytes 61 C3 A9 and capacity 3, n is 2 and source[2] is a continuation byte; back
        // moves to C3 at index 1, so only 61 is copied. If no lead byte turns up within three
        // steps, the text is malformed and n stays as it is.
        int back = n;
        while (back > 0 && n - back < 3 && isUtf8Continuation(source[back]))
            --back;
        if (!isUtf8Continuation(source[back]))
            n = back;
    }
    return copyUnits(destination, source, n);
}

// Overwrites the old terminator and writes a new one. No capacity is checked, so the caller must
// provide room for both lengths plus one unit: "ab" and "cde" need 6.
void appendText(char16_t* destination, const char16_t* source)
{
    if (destination != nullptr && source != nullptr)
        copyUnits(destination + plainLength(destination, -1), source, plainLength(source, -1));
}

void appendText(char32_t* destination, const char32_t* source)
{
    if (destination != nullptr && source != nullptr)
        copyUnits(destination + plainLength(destination, -1), source, plainLength(source, -1));
}

HeapText<char16_t> duplicateText(const char16_t* text)
{
    return duplicateUnits(text);
}

HeapText<char32_t> duplicateText(const char32_t* text)
{
    return duplicateUnits(text);
}

// ---------------------------------------------------------------------------------------------
// Conversions

namespace {

// Converts until the terminator or the limit. Without a destination it only measures.
ConversionResult convert(const void* source, TextEncoding from, int limit, void* destination, TextEncoding to,
    int capacity)
{
    ConversionResult result;
    const bool measuring = destination == nullptr;
    // With no room even for a terminator nothing is written, so the destination must not be read
    // as text after this result.
    if (!measuring && capacity <= 0) {
        result.complete = false;
        return result;
    }
    // One unit stays free for the terminator.
    CodePointWriter writer(destination, to, measuring ? 0 : capacity - 1);
    CodePointReader reader(source, from, limit);
    for (;;) {
        const char32_t codePoint = reader.read();
        // The end is known only after a read, so this test must come before the code point is
        // written.
        if (reader.atEnd())
            break;
        // Malformed input does not stop the loop, unlike in countCodePoints: what the reader
        // returned is written and the fact is reported in the result. Only a full destination ends
        // the conversion early.
        if (writer.write(codePoint) == CodePointWriter::Result::Full) {
            result.complete = false;
            break;
        }
    }
    result.units = writer.position();
    result.malformed = reader.sawMalformed();
    if (!measuring) {
        // The terminator must be as wide as a destination unit. It goes into the unit withheld
        // from the writer, so it fits even when the text was cut.
        switch (to) {
        case TextEncoding::Latin1:
        case TextEncoding::Utf8:
            static_cast<char*>(destination)[result.units] = '\0';
            break;
        case TextEncoding::Utf16:
            static_cast<char16_t*>(destination)[result.units] = 0;
            break;
        case TextEncoding::Utf32:
            static_cast<char32_t*>(destination)[result.units] = 0;
            break;
        }
    }
    return result;
}

template <typename To>
HeapText<To> convertToHeap(const void* source, TextEncoding from, int limit, TextEncoding to)
{
    if (source == nullptr)
        return nullptr;
    // The count leaves out the terminator, hence the added unit in both the allocation and the
    // second capacity. "é" from UTF-8 to UTF-16 measures 1, so 2 units are allocated and the
    // writer may fill 1.
    const int units = convert(source, from, limit, nullptr, to, 0).units;
    HeapText<To> text(static_cast<To*>(allocMemory((static_cast<size_t>(units) + 1) * sizeof(To))));
    // A failed allocation returns the empty holder, the same result as for a null source.
    if (text)
        convert(source, from, limit, text.get(), to, units + 1);
    return text;
}

} // namespace

// The measuring functions return units without the terminator; a destination for the whole text
// needs a capacity one larger.
int measureUtf16(const char* utf8, int limit)
{
    return convert(utf8, TextEncoding::Utf8, limit, nullptr, TextEncoding::Utf16, 0).units;
}

int measureUtf16(const char32_t* utf32, int limit)
{
    return convert(utf32, TextEncoding::Utf32, limit, nullptr, TextEncoding::Utf16, 0).units;
}

int measureUtf32(const char* utf8, int limit)
{
    return convert(utf8, TextEncoding::Utf8, limit, nullptr, TextEncoding::Utf32, 0).units;
}

int measureUtf32(const char16_t* utf16, int limit)
{
    return convert(utf16, TextEncoding::Utf16, limit, nullptr, TextEncoding::Utf32, 0).units;
}

int measureUtf8(const char16_t* utf16, int limit)
{
    return convert(utf16, TextEncoding::Utf16, limit, nullptr, TextEncoding::Utf8, 0).units;
}

int measureUtf8(const char32_t* utf32, int limit)
{
    return convert(utf32, TextEncoding::Utf32, limit, nullptr, TextEncoding::Utf8, 0).units;
}

// A null destination makes this a measurement, and capacity is then ignored.
ConversionResult convertToUtf16(char16_t* destination, int capacity, const char* utf8, int limit)
{
    return convert(utf8, TextEncoding::Utf8, limit, destination, TextEncoding::Utf16, capacity);
}

ConversionResult convertToUtf16(char16_t* destination, int capacity, const char32_t* utf32, int limit)
{
    return convert(utf32, TextEncoding::Utf32, limit, destination, TextEncoding::Utf16, capacity);
}

ConversionResult convertToUtf32(char32_t* destination, int capacity, const char* utf8, int limit)
{
    return convert(utf8, TextEncoding::Utf8, limit, destination, TextEncoding::Utf32, capacity);
}

ConversionResult convertToUtf32(char32_t* destination, int capacity, const char16_t* utf16, int limit)
{
    return convert(utf16, TextEncoding::Utf16, limit, destination, TextEncoding::Utf32, capacity);
}

// Capacity counts bytes including the terminator. 'a' followed by U+20AC takes 1 + 3 bytes, so
// capacity 4 leaves the result incomplete and 5 holds it all.
ConversionResult convertToUtf8(char* destination, int capacity, const char16_t* utf16, int limit)
{
    return convert(utf16, TextEncoding::Utf16, limit, destination, TextEncoding::Utf8, capacity);
}

ConversionResult convertToUtf8(char* destination, int capacity, const char32_t* utf32, int limit)
{
    return convert(utf32, TextEncoding::Utf32, limit, destination, TextEncoding::Utf8, capacity);
}

// The heap forms return only the text, so a caller that must know about malformed input needs
// convertToUtf16 and its result instead.
HeapText<char16_t> newUtf16(const char* utf8, int limit)
{
    return convertToHeap<char16_t>(utf8, TextEncoding::Utf8, limit, TextEncoding::Utf16);
}

HeapText<char16_t> newUtf16(const char32_t* utf32, int limit)
{
    return convertToHeap<char16_t>(utf32, TextEncoding::Utf32, limit, TextEncoding::Utf16);
}

HeapText<char32_t> newUtf32(const char* utf8, int limit)
{
    return convertToHeap<char32_t>(utf8, TextEncoding::Utf8, limit, TextEncoding::Utf32);
}

HeapText<char32_t> newUtf32(const char16_t* utf16, int limit)
{
    return convertToHeap<char32_t>(utf16, TextEncoding::Utf16, limit, TextEncoding::Utf32);
}

HeapText<char> newUtf8(const char16_t* utf16, int limit)
{
    return convertToHeap<char>(utf16, TextEncoding::Utf16, limit, TextEncoding::Utf8);
}

HeapText<char> newUtf8(const char32_t* utf32, int limit)
{
    return convertToHeap<char>(utf32, TextEncoding::Utf32, limit, TextEncoding::Utf8);
}

} // namespace Core
