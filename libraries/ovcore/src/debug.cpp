#include "ovcore/debug.h"

#include <cstdio>
#include <cstdlib>

namespace Debug {

void output(const char* text, bool /*forced*/)
{
    if (std::getenv("KV5EDIT_DEBUG") != nullptr)
        std::fputs(text, stderr);
}

void print(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    Core::formatToBufferV(buffer, sizeof buffer, format, args);
    va_end(args);
    output(buffer);
}

} // namespace Debug
