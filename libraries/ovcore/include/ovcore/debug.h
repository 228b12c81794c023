#pragma once
// Debug output and assertions of the base library.
#include "ovcore/corestring.h"

namespace Debug {

// Writes text whole to the debug channel: standard error when the environment
// variable KV5EDIT_DEBUG is set, otherwise nowhere. Text that is not forced is
// suppressed while the debug mute is on. Safe from any thread.
void output(const char* text, bool forced = false);

// printf-style through the library's formatter; long texts arrive in pieces of
// at most 1023 characters.
void print(const char* format, ...) OV_PRINTF_FORMAT(1, 2);
void printV(const char* format, va_list args);

void setMute(bool mute);
[[nodiscard]] bool isMuted();

// While a hook is set it receives every piece in place of the debug channel. The
// hook runs under the channel's lock and must not write debug output itself.
using OutputHook = void (*)(const char* text, void* user);
void setOutputHook(OutputHook hook, void* user);

// Writes "Assertion failed ..." and stops the program.
[[noreturn]] void assertFailed(const char* expression, const char* file, int line);
// Stops the program the way a debug break without a debugger does.
[[noreturn]] void debugBreak();

} // namespace Debug

#define OV_ASSERT(expression)                                                                      \
    ((expression) ? static_cast<void>(0) : ::Debug::assertFailed(#expression, __FILE__, __LINE__))
