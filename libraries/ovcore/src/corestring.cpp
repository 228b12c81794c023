#include "ovcore/corestring.h"

#include <cstdio>
#include <cstring>

namespace Core {

int formatToBuffer(char* buffer, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = formatToBufferV(buffer, capacity, format, args);
    va_end(args);
    return result;
}

int formatToBufferV(char* buffer, size_t capacity, const char* format, va_list args)
{
    if (buffer == nullptr)
        capacity = 0;
    return std::vsnprintf(buffer, capacity, format, args);
}

int textLength(const char* text, int maximum)
{
    if (text == nullptr)
        return 0;
    int n = 0;
    while ((maximum < 0 || n < maximum) && text[n] != '\0')
        ++n;
    return n;
}

int copyText(char* destination, const char* source, int capacity)
{
    if (destination == nullptr || source == nullptr || capacity == 0)
        return 0;
    int n = textLength(source, capacity < 0 ? -1 : capacity - 1);
    std::memcpy(destination, source, static_cast<size_t>(n));
    destination[n] = '\0';
    return n;
}

void appendText(char* destination, const char* source)
{
    if (destination == nullptr || source == nullptr)
        return;
    std::strcat(destination, source);
}

} // namespace Core

// Provisional sink over the C library's formatter, until the library's own formatter lands.
namespace Core {

TextSink::TextSink(char* buffer, int capacity, FlushFunction flush, void* user)
    : mBuffer(buffer), mCapacity(capacity), mFlush(flush), mUser(user), mInternal{}
{
}

int format(TextSink& sink, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int result = formatV(sink, fmt, args);
    va_end(args);
    return result;
}

int formatV(TextSink& sink, const char* fmt, va_list args)
{
    char text[4096];
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    if (n > static_cast<int>(sizeof text) - 1)
        n = sizeof text - 1;
    if (sink.mFlush != nullptr) {
        for (int at = 0; at < n; at += 63)
            sink.mFlush(text + at, n - at < 63 ? n - at : 63, sink.mUser);
        return n;
    }
    if (sink.mBuffer == nullptr || sink.mCapacity <= 0)
        return n;
    return copyText(sink.mBuffer, text, sink.mCapacity);
}

} // namespace Core
