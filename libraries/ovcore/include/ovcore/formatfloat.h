#pragma once
// Floating-point conversions of the formatter, done by the C library's own formatter.
#include "ovcore/corestring.h"

namespace Core {

// The longest conversion specification formatFloat accepts is kMaxFloatSpec - 1 characters.
constexpr int kMaxFloatSpec = 64;

// Formats value by the conversion specification spec (specLength characters from "%" to the
// conversion character, need not be terminated) and writes the text to the sink. Returns the
// number of characters written. A specification of kMaxFloatSpec characters or more is a
// programming error: it fails an assertion in debug builds and writes nothing otherwise.
int formatFloat(TextSink& sink, double value, const char* spec, int specLength);

} // namespace Core
