#pragma once
// Unicode text helpers: UTF-8 (char), UTF-16 (char16_t) and UTF-32 (char32_t) texts and the
// conversions between the encodings, which combine a CodePointReader and a CodePointWriter.
// Lengths, limits and capacities count code units; a limit or capacity of -1 means none.
#include "ovcore/codepointreader.h"
#include "ovcore/codepointwriter.h"
#include "ovcore/memory.h"
#include "ovcore/textencoding.h"

namespace Core {

// Length, bounded copy, append and duplicate for UTF-16 and UTF-32 (UTF-8 and 8-bit texts use
// the char versions in corestring.h; utf8Length and utf8Copy add what UTF-8 needs).
// The optional count receives the number of code points up to the first malformed sequence.
int textLength(const char16_t* text, int maximum = -1, int* codePoints = nullptr);
int textLength(const char32_t* text, int maximum = -1, int* codePoints = nullptr);
int utf8Length(const char* text, int maximum = -1, int* codePoints = nullptr);

// Copy at most capacity - 1 units and a terminator; a code point that does not fit whole is
// left out rather than cut (UTF-8 sequences, UTF-16 surrogate pairs). Returns units copied.
int copyText(char16_t* destination, const char16_t* source, int capacity = -1);
int copyText(char32_t* destination, const char32_t* source, int capacity = -1);
int utf8Copy(char* destination, const char* source, int capacity = -1);

void appendText(char16_t* destination, const char16_t* source);
void appendText(char32_t* destination, const char32_t* source);

[[nodiscard]] HeapText<char16_t> duplicateText(const char16_t* text);
[[nodiscard]] HeapText<char32_t> duplicateText(const char32_t* text);

// Result of a filling conversion.
struct ConversionResult
{
    int units = 0;          // units written, without the terminator
    bool complete = true;   // false when the destination ran out of room
    bool malformed = false; // the source held malformed input (written as the reader gives it)
};

// Measuring: the number of units the converted text needs, without the terminator.
[[nodiscard]] int measureUtf16(const char* utf8, int limit = -1);
[[nodiscard]] int measureUtf16(const char32_t* utf32, int limit = -1);
[[nodiscard]] int measureUtf32(const char* utf8, int limit = -1);
[[nodiscard]] int measureUtf32(const char16_t* utf16, int limit = -1);
[[nodiscard]] int measureUtf8(const char16_t* utf16, int limit = -1);
[[nodiscard]] int measureUtf8(const char32_t* utf32, int limit = -1);

// Filling: converts into destination (capacity units, terminator included) and terminates it
// when capacity > 0.
ConversionResult convertToUtf16(char16_t* destination, int capacity, const char* utf8, int limit = -1);
ConversionResult convertToUtf16(char16_t* destination, int capacity, const char32_t* utf32, int limit = -1);
ConversionResult convertToUtf32(char32_t* destination, int capacity, const char* utf8, int limit = -1);
ConversionResult convertToUtf32(char32_t* destination, int capacity, const char16_t* utf16, int limit = -1);
ConversionResult convertToUtf8(char* destination, int capacity, const char16_t* utf16, int limit = -1);
ConversionResult convertToUtf8(char* destination, int capacity, const char32_t* utf32, int limit = -1);

// The converted text, terminated, in a new heap block; nullptr for an absent source or when
// memory runs out.
[[nodiscard]] HeapText<char16_t> newUtf16(const char* utf8, int limit = -1);
[[nodiscard]] HeapText<char16_t> newUtf16(const char32_t* utf32, int limit = -1);
[[nodiscard]] HeapText<char32_t> newUtf32(const char* utf8, int limit = -1);
[[nodiscard]] HeapText<char32_t> newUtf32(const char16_t* utf16, int limit = -1);
[[nodiscard]] HeapText<char> newUtf8(const char16_t* utf16, int limit = -1);
[[nodiscard]] HeapText<char> newUtf8(const char32_t* utf32, int limit = -1);

} // namespace Core
