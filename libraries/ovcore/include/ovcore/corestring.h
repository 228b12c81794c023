#pragma once
// Text formatting and text helpers of the base library.
#include <cstdarg>
#include <cstddef>

#if defined(__GNUC__) || defined(__clang__)
#define OV_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define OV_PRINTF_FORMAT(fmtIndex, firstArg)
#endif

namespace Core {

// Receives the pieces of a flushing sink (no terminator after the piece).
using FlushFunction = void (*)(const char* text, int length, void* user);

// Output object of the formatter. Three kinds, chosen by how it is set up:
// flushing (a flush function; buffer optional), bounded (buffer and capacity, no flush),
// counting (neither buffer nor flush function).
class TextSink
{
public:
    TextSink(char* buffer, int capacity, FlushFunction flush, void* user);
    // The implementation keeps its state here.
    char* mBuffer;
    int mCapacity;
    FlushFunction mFlush;
    void* mUser;
    char mInternal[64];
};

int format(TextSink& sink, const char* format, ...) OV_PRINTF_FORMAT(2, 3);
int formatV(TextSink& sink, const char* format, va_list args);

// Formats into buffer (at most capacity characters including the terminator).
// Without a buffer or with capacity 0 it only counts. Returns the sink's finish value.
int formatToBuffer(char* buffer, size_t capacity, const char* format, ...) OV_PRINTF_FORMAT(3, 4);
int formatToBufferV(char* buffer, size_t capacity, const char* format, va_list args);

// Number of characters before the terminator, at most maximum (-1: no maximum).
int textLength(const char* text, int maximum = -1);
// Copies min(length, capacity - 1) characters and a terminator; capacity -1: no bound.
int copyText(char* destination, const char* source, int capacity = -1);
void appendText(char* destination, const char* source);

} // namespace Core
