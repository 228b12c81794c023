#pragma once
// Debug output of the base library.
#include "ovcore/corestring.h"

namespace Debug {

void output(const char* text, bool forced = false);
void print(const char* format, ...) OV_PRINTF_FORMAT(1, 2);

} // namespace Debug
