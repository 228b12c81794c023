/*
 * Formats a double with a single printf-style conversion and hands the text to a TextSink as one
 * run. A stack buffer serves short results; a longer one is formatted a second time into a heap
 * block sized from the first attempt. On failure nothing is written and 0 is returned.
 */
#include "ovcore/formatfloat.h"

#include "ovcore/debug.h"

#include <cstdio>
#include <cstring>

namespace Core {

namespace {

constexpr int kStackBuffer = 128;
constexpr int kHeapSlack = 16;

} // namespace

int formatFloat(TextSink& sink, double value, const char* spec, int specLength)
{
    OV_ASSERT(spec != nullptr && specLength > 0 && specLength < kMaxFloatSpec);
    char conversion[kMaxFloatSpec];
    std::memcpy(conversion, spec, static_cast<size_t>(specLength));
    conversion[specLength] = '\0';

    // The specification is one float conversion that the formatter has checked or built.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    char text[kStackBuffer];
    const int length = std::snprintf(text, sizeof text, conversion, value);
    if (length <= 0)
        return 0;
    if (length < kStackBuffer) {
        sink.writeRun(text, length);
        return length;
    }
    // snprintf reports the full length without the terminator, so a 400-character result asks for
    // 416 bytes and the slack covers the terminator.
    const size_t size = static_cast<size_t>(length) + kHeapSlack;
    HeapText<char> heap(static_cast<char*>(allocMemory(size)));
    if (!heap)
        return 0;
    const int again = std::snprintf(heap.get(), size, conversion, value);
#pragma GCC diagnostic pop
    if (again <= 0 || static_cast<size_t>(again) >= size)
        return 0;
    sink.writeRun(heap.get(), again);
    return again;
}

} // namespace Core
