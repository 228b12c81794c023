// The formatter writes into fixed buffers all over the program, with arguments that come from
// the user's files and the instrument. Whatever the arguments and the capacity, the bounded
// result must stay inside the buffer, be terminated and return at most the capacity, and the
// text must be the start of the whole text the counting form measures. Where a conversion
// means the same as in C, the whole text must be the C library's.
//
// The format strings are fixed, chosen by the first input byte: a format string from the
// input would be undefined behaviour by design, not a finding.
//
// Input: byte 0 picks the format, byte 1 the capacity (0..255), the rest gives the arguments.
#include "ovcore/corestring.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Arguments
{
    int i[3];
    unsigned u;
    signed char hh;
    short h;
    long l;
    long long ll;
    unsigned long long ull;
    size_t z;
    ptrdiff_t t;
    int width;     // from -512 to 508: field widths the buffers could meet
    int precision; // likewise
    int c;
    double d;
    std::string s[2];
};

// The conversions of the library's own are unknown to the compiler's format check.
int formatUnchecked(char* buffer, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = Core::formatToBufferV(buffer, capacity, format, args);
    va_end(args);
    return result;
}

using Call = int (*)(const Arguments&, char*, size_t);

struct Format
{
    const char* text;
    Call ours;
    Call c; // nullptr: the conversion means something of the library's own
};

// One table row: the same literal format through the library and, where it applies, through C.
#define KV5_FORMAT(fmt, ...)                                                                      \
    Format                                                                                       \
    {                                                                                            \
        fmt, [](const Arguments& a, char* b, size_t n) {                                        \
            (void)a;                                                                             \
            return Core::formatToBuffer(b, n, fmt __VA_OPT__(, ) __VA_ARGS__);                   \
        },                                                                                       \
            [](const Arguments& a, char* b, size_t n) {                                         \
                (void)a;                                                                         \
                return std::snprintf(b, n, fmt __VA_OPT__(, ) __VA_ARGS__);                      \
            }                                                                                    \
    }
#define KV5_FORMAT_OWN(fmt, ...)                                                                  \
    Format                                                                                       \
    {                                                                                            \
        fmt,                                                                                     \
            [](const Arguments& a, char* b, size_t n) {                                         \
                (void)a;                                                                         \
                return formatUnchecked(b, n, fmt, __VA_ARGS__);                                  \
            },                                                                                   \
            nullptr                                                                              \
    }

const Format kFormats[] = {
    // The program's own formats.
    KV5_FORMAT("%3d %s", a.i[0], a.s[0].c_str()),
    KV5_FORMAT("%02X", static_cast<unsigned>(a.i[0] & 0xFF)),
    KV5_FORMAT("%d", a.i[0]),
    KV5_FORMAT("Assertion failed \"%s\" in file %s at line %d\n", a.s[0].c_str(), a.s[1].c_str(), a.i[1]),
    // The conversions with their flags, widths and precisions.
    KV5_FORMAT("%-*d|%+.*i|% 05d", a.width, a.i[0], a.precision, a.i[1], a.i[2]),
    KV5_FORMAT("%#o %#x %#X %u", a.u, a.u, a.u, a.u),
    KV5_FORMAT("%0*u|%#.*o|%-#*x", a.width, a.u, a.precision, a.u, a.width, a.u),
    KV5_FORMAT("%hhd %hhu %hd %hu", a.hh, static_cast<unsigned char>(a.hh), a.h, static_cast<unsigned short>(a.h)),
    KV5_FORMAT("%ld %lu %lld %llu %llx", a.l, static_cast<unsigned long>(a.l), a.ll, a.ull, a.ull),
    KV5_FORMAT("%zu %zd %td %tx", a.z, static_cast<ptrdiff_t>(a.z), a.t, static_cast<size_t>(a.t)),
    KV5_FORMAT("[%*s] [%-.*s] [%.0s]", a.width, a.s[0].c_str(), a.precision, a.s[1].c_str(), a.s[0].c_str()),
    KV5_FORMAT("%c%-*c%%%5c", a.c, a.width, a.c, a.c),
    KV5_FORMAT("%f %e %g", a.d, a.d, a.d),
    KV5_FORMAT("%*.*f|%-+#*.*E", a.width, a.precision, a.d, a.width, a.precision, a.d),
    KV5_FORMAT("%a %A %G %.3g", a.d, a.d, a.d, a.d),
    KV5_FORMAT("%s", a.s[0].c_str()),
    KV5_FORMAT("no conversion at all"),
    // Conversions of the library's own.
    KV5_FORMAT_OWN("%p|%20p|%-12P", reinterpret_cast<void*>(a.ull), reinterpret_cast<void*>(a.z),
                   reinterpret_cast<void*>(a.ull)),
    KV5_FORMAT_OWN("%Iu %Ix", static_cast<uintptr_t>(a.ull), static_cast<uintptr_t>(a.z)),
    KV5_FORMAT_OWN("%05s|%0*s", a.s[0].c_str(), a.width, a.s[1].c_str()),
};

int fieldValue(FuzzedDataProvider& input)
{
    return input.ConsumeIntegralInRange<int>(-128, 127) * 4;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const Format& format = kFormats[input.ConsumeIntegral<uint8_t>() % std::size(kFormats)];
    const size_t capacity = input.ConsumeIntegral<uint8_t>();

    Arguments a{};
    for (int& value : a.i)
        value = input.ConsumeIntegral<int>();
    a.u = input.ConsumeIntegral<unsigned>();
    a.hh = input.ConsumeIntegral<signed char>();
    a.h = input.ConsumeIntegral<short>();
    a.l = input.ConsumeIntegral<long>();
    a.ll = input.ConsumeIntegral<long long>();
    a.ull = input.ConsumeIntegral<unsigned long long>();
    a.z = input.ConsumeIntegral<size_t>();
    a.t = input.ConsumeIntegral<ptrdiff_t>();
    a.width = fieldValue(input);
    a.precision = fieldValue(input);
    a.c = input.ConsumeIntegral<int>();
    a.d = input.ConsumeFloatingPoint<double>();
    a.s[0] = input.ConsumeRandomLengthString(300);
    a.s[1] = input.ConsumeRemainingBytesAsString();
    // The texts end at their first zero byte, as C texts do.
    for (std::string& text : a.s)
        text.resize(std::strlen(text.c_str()));

    // The counting form measures the whole text without a buffer.
    const int total = format.ours(a, nullptr, 0);
    check(total >= 0);

    // The whole text, in a buffer with room to spare.
    const size_t wholeSize = static_cast<size_t>(total) + 1;
    std::unique_ptr<char[]> whole(new char[wholeSize]);
    check(format.ours(a, whole.get(), wholeSize) == total);
    check(whole[static_cast<size_t>(total)] == '\0');

    if (format.c != nullptr) {
        std::unique_ptr<char[]> reference(new char[wholeSize]);
        check(format.c(a, reference.get(), wholeSize) == total);
        check(std::memcmp(reference.get(), whole.get(), wholeSize) == 0);
    }

    // A buffer of exactly the capacity, so that a write past it is caught; capacity 0 must
    // only count and write nothing.
    std::unique_ptr<char[]> bounded(new char[capacity == 0 ? 1 : capacity]);
    std::memset(bounded.get(), 0x5A, capacity == 0 ? 1 : capacity);
    const int result = format.ours(a, bounded.get(), capacity);
    if (capacity == 0) {
        check(result == total && bounded[0] == 0x5A);
        return 0;
    }
    check(result >= 0 && static_cast<size_t>(result) <= capacity);
    const size_t kept = std::min(static_cast<size_t>(total), capacity - 1);
    check(static_cast<size_t>(result) == (static_cast<size_t>(total) < capacity ? kept : capacity));
    check(bounded[kept] == '\0');
    check(std::memcmp(bounded.get(), whole.get(), kept) == 0);
    return 0;
}
