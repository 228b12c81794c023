#pragma once
// The library's printf-style formatter with its exchangeable output objects, and the
// 8-bit text helpers.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "ovcore/memory.h"

// The formatter is the library's own and takes the C99 conversions (%zu, %td, %hhn) on every
// system; mingw's "printf" would check against Microsoft's runtime instead.
#if defined(__MINGW32__) && !defined(__clang__)
#define OV_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(gnu_printf, fmtIndex, firstArg)))
#elif defined(__GNUC__) || defined(__clang__)
#define OV_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define OV_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

namespace Core {

// Receives the pieces of a flushing sink (no terminator after the piece).
using FlushFunction = void (*)(const char* text, int length, void* user);

class TextSink;

// The six operations of a sink. One table exists per kind, so that the formatter serves
// every kind of output through the same calls.
struct TextSinkOps
{
    void (*begin)(TextSink& sink);
    void (*writeRun)(TextSink& sink, const char* text, int length);
    void (*writeChar)(TextSink& sink, char c);
    void (*writeRepeated)(TextSink& sink, char c, int count);
    int (*count)(const TextSink& sink);
    int (*finish)(TextSink& sink);
};

// Output object of the formatter. The kind follows from how it is set up:
// - flushing: a flush function is given. Characters collect in the buffer (or, without a
//   buffer, in the internal one of which 63 bytes are used); each time the buffer is full it
//   is handed to the flush function and starts again empty. Finish flushes the rest and
//   returns the total.
// - bounded: a buffer and a capacity > 0, no flush function. Output beyond the capacity is
//   dropped; finish terminates the text (over the last character when the buffer is full)
//   and returns the position, so a full buffer returns the capacity.
// - counting: neither buffer nor flush function. Only the total is kept.
class TextSink
{
public:
    static constexpr int kInternalSize = 64;
    static constexpr int kInternalUsed = kInternalSize - 1;

    TextSink(char* buffer, int capacity, FlushFunction flush, void* user);
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    void begin() { mOps->begin(*this); }
    void writeRun(const char* text, int length) { mOps->writeRun(*this, text, length); }
    void writeChar(char c) { mOps->writeChar(*this, c); }
    void writeRepeated(char c, int count) { mOps->writeRepeated(*this, c, count); }
    [[nodiscard]] int count() const { return mOps->count(*this); }
    int finish() { return mOps->finish(*this); }

    // The state is open to the operation tables, which are plain functions.
    const TextSinkOps* mOps;
    char* mBuffer;
    int mCapacity;
    int mPosition = 0;
    int mRoom = 0;
    int mTotal = 0;
    FlushFunction mFlush;
    void* mUser;
    char mInternal[kInternalSize];
};

// Formats into the sink; returns the sink's finish value. An absent format gives finish at once;
// a conversion the formatter does not know, or a "%" at the end, ends the output there.
int format(TextSink& sink, const char* format, ...) OV_PRINTF_FORMAT(2, 3);
int formatV(TextSink& sink, const char* format, va_list args) OV_PRINTF_FORMAT(2, 0);

// Formats into buffer (at most capacity characters including the terminator).
// Without a buffer or with capacity 0 it only counts. Returns the sink's finish value.
int formatToBuffer(char* buffer, size_t capacity, const char* format, ...) OV_PRINTF_FORMAT(3, 4);
int formatToBufferV(char* buffer, size_t capacity, const char* format, va_list args)
    OV_PRINTF_FORMAT(3, 0);

// Number of characters before the terminator, at most maximum (-1: no maximum); an absent
// text has length 0. For 8-bit text every character is one code point, which is what the
// optional out count receives.
int textLength(const char* text, int maximum = -1, int* codePoints = nullptr);
// Copies min(length, capacity - 1) characters and a terminator; capacity -1: no bound,
// capacity 0: nothing. Returns the number of characters copied.
int copyText(char* destination, const char* source, int capacity = -1);
// Copies source with its terminator to the end of destination's text, without a bound.
void appendText(char* destination, const char* source);
// A copy of text on the heap (nothing for an absent text or when memory runs out).
[[nodiscard]] HeapText<char> duplicateText(const char* text);

// Byte-wise comparison of two 8-bit texts (<0, 0, >0), of at most limit characters when
// limit >= 0. An absent text sorts before any present one.
int compareText(const char* a, const char* b, int limit = -1);
// The same, ignoring the case of A-Z.
int compareTextNoCase(const char* a, const char* b, int limit = -1);

// Case mapping of A-Z and a-z only; every other byte stays as it is.
constexpr char toUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
void makeUpperAscii(char* text);
void makeLowerAscii(char* text);

// Writes value in base 2..16, at least minWidth digits (zeros after a "-" sign), and a
// terminator. Returns the number of characters written, or 0 (and an empty text when
// capacity > 0) when the base is out of range or the text does not fit.
[[nodiscard]] int integerToText(char* buffer, int capacity, int64_t value, int base = 10,
    bool upperCase = false, int minWidth = 0);

} // namespace Core
