#pragma once
// Unicode text helpers: UTF-8 (char), UTF-16 (char16_t) and UTF-32 (char32_t) texts, code-point
// readers and writers over every encoding, and the conversions between the encodings.
// Lengths, limits and capacities count code units; a limit or capacity of -1 means none.
#include <cstdint>

#include "ovcore/memory.h"

namespace Core {

enum class TextEncoding { Latin1, Utf8, Utf16, Utf32 };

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

// Code point given for a UTF-8 byte that starts no valid sequence: kUtf8ByteEscape + the byte.
constexpr char32_t kUtf8ByteEscape = 0xEE00;
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

[[nodiscard]] constexpr bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
[[nodiscard]] constexpr bool isValidCodePoint(char32_t c) { return c <= kMaxCodePoint && !isSurrogate(c); }

// Reads code points from a text; stops at the terminator or after limit units.
class CodePointReader
{
public:
    enum class State {
        Ok,         // the last read gave a well-formed code point
        Malformed,  // the last read gave a code point standing for malformed input
        Terminator, // a terminator was reached; it is not consumed
        End,        // the unit limit was reached
    };

    CodePointReader(const void* text, TextEncoding encoding, int limit = -1);

    // The next code point, or 0 when the state is Terminator or End. Malformed input gives:
    // UTF-8: kUtf8ByteEscape + the first byte (one byte consumed); UTF-16: a lone surrogate
    // gives kReplacementCharacter; UTF-32: a surrogate or a value above U+10FFFF gives
    // kReplacementCharacter.
    char32_t read();

    [[nodiscard]] State state() const { return mState; }
    [[nodiscard]] bool atEnd() const { return mState == State::Terminator || mState == State::End; }
    [[nodiscard]] bool sawMalformed() const { return mSawMalformed; }
    [[nodiscard]] int position() const { return mPosition; }

private:
    [[nodiscard]] bool available(int units) const { return mLimit < 0 || mPosition + units <= mLimit; }
    uint32_t unit(int index) const;
    char32_t readUtf8();
    char32_t readUtf16();
    char32_t malformed(char32_t stand);

    const void* mText;
    TextEncoding mEncoding;
    int mLimit;
    int mPosition = 0;
    State mState = State::Ok;
    bool mSawMalformed = false;
};

// Writes code points into a buffer of capacity units (without a buffer it only measures).
// A code point is written whole or not at all. It writes no terminator of its own.
class CodePointWriter
{
public:
    enum class Result {
        Ok,
        Replaced, // 8-bit: the code point lies above U+00FF and was written as kLatin1Replacement
        Full,     // no room for the whole code point; nothing written
        Invalid,  // a surrogate or a value above U+10FFFF; nothing written
    };
    static constexpr char kLatin1Replacement = '?';

    CodePointWriter(void* buffer, TextEncoding encoding, int capacity);

    Result write(char32_t codePoint);
    // Writes a terminator if one unit of room is left.
    bool terminate();

    [[nodiscard]] int position() const { return mPosition; }

private:
    bool put(const uint32_t* units, int count);

    void* mBuffer;
    TextEncoding mEncoding;
    int mCapacity;
    int mPosition = 0;
};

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
