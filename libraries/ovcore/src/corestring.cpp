/*
 * Turns a printf-style format into text and provides small helpers for zero-terminated 8-bit text.
 * formatV parses the format and hands runs, characters and padding to a TextSink, whose
 * constructor picks one of three operation tables: flush in pieces, store up to a capacity, or
 * just count. A sink needs begin before the first write and finish after the last, because finish
 * hands on the rest or writes the terminator. The number returned depends on the sink: characters
 * stored for a bounded one, characters produced for the other two.
 */
#include "ovcore/corestring.h"

#include "ovcore/formatfloat.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Core {

// ---------------------------------------------------------------------------------------------
// Sinks

namespace {

// Stops at INT_MAX instead of wrapping. Subtracting first keeps the test itself from overflowing:
// with a total of INT_MAX - 2, a run of 5 sets it to INT_MAX.
void addTotal(TextSink& sink, int length)
{
    sink.mTotal = length > INT_MAX - sink.mTotal ? INT_MAX : sink.mTotal + length;
}

// From here on mPosition and mRoom add up to mCapacity, and the write functions move both together
// to keep it so.
void resetCounters(TextSink& sink)
{
    sink.mPosition = 0;
    sink.mRoom = sink.mCapacity;
    sink.mTotal = 0;
}

int countTotal(const TextSink& sink)
{
    return sink.mTotal;
}

// Flushing: the buffer is handed over each time a write fills it completely.
void flushingRun(TextSink& sink, const char* text, int length)
{
    // With a capacity of 4 and an empty buffer, 10 characters go out as two flushes of 4 and leave
    // 2 for flushingFinish. The flush comes as soon as the room reaches zero, so the next pass or
    // call has room again; otherwise step would be 0 and the loop would not end.
    while (length > 0) {
        const int step = std::min(sink.mRoom, length);
        std::memcpy(sink.mBuffer + sink.mPosition, text, static_cast<size_t>(step));
        sink.mPosition += step;
        sink.mRoom -= step;
        addTotal(sink, step);
        text += step;
        length -= step;
        if (sink.mRoom == 0) {
            sink.mFlush(sink.mBuffer, sink.mPosition, sink.mUser);
            sink.mPosition = 0;
            sink.mRoom = sink.mCapacity;
        }
    }
}

// The same piecewise loop as flushingRun with memset in place of a source, so padding may be
// longer than the buffer.
void flushingRepeated(TextSink& sink, char c, int count)
{
    while (count > 0) {
        const int step = std::min(sink.mRoom, count);
        std::memset(sink.mBuffer + sink.mPosition, static_cast<unsigned char>(c), static_cast<size_t>(step));
        sink.mPosition += step;
        sink.mRoom -= step;
        addTotal(sink, step);
        count -= step;
        if (sink.mRoom == 0) {
            sink.mFlush(sink.mBuffer, sink.mPosition, sink.mUser);
            sink.mPosition = 0;
            sink.mRoom = sink.mCapacity;
        }
    }
}

void flushingChar(TextSink& sink, char c)
{
    flushingRun(sink, &c, 1);
}

int flushingFinish(TextSink& sink)
{
    // With nothing pending there is no callback, so output that is empty or ended exactly on a
    // full buffer causes no empty flush.
    if (sink.mPosition > 0) {
        sink.mFlush(sink.mBuffer, sink.mPosition, sink.mUser);
        sink.mPosition = 0;
        sink.mRoom = sink.mCapacity;
    }
    return sink.mTotal;
}

// Bounded: stores while room remains, drops the rest.
void boundedRun(TextSink& sink, const char* text, int length)
{
    if (length <= 0)
        return;
    const int step = std::min(sink.mRoom, length);
    std::memcpy(sink.mBuffer + sink.mPosition, text, static_cast<size_t>(step));
    sink.mPosition += step;
    sink.mRoom -= step;
    // The whole length goes into mTotal even when step was cut short, but boundedCount and
    // boundedFinish report mPosition, the characters stored.
    addTotal(sink, length);
}

void boundedRepeated(TextSink& sink, char c, int count)
{
    if (count <= 0)
        return;
    const int step = std::min(sink.mRoom, count);
    std::memset(sink.mBuffer + sink.mPosition, static_cast<unsigned char>(c), static_cast<size_t>(step));
    sink.mPosition += step;
    sink.mRoom -= step;
    addTotal(sink, count);
}

void boundedChar(TextSink& sink, char c)
{
    if (sink.mRoom > 0) {
        sink.mBuffer[sink.mPosition++] = c;
        --sink.mRoom;
    }
    addTotal(sink, 1);
}

int boundedCount(const TextSink& sink)
{
    return sink.mPosition;
}

int boundedFinish(TextSink& sink)
{
    // With room left the zero goes after the text; in a full buffer it replaces the last
    // character. Capacity 4 and "abcdef" leave "abc" in the buffer, while the returned mPosition
    // is 4.
    if (sink.mRoom > 0)
        sink.mBuffer[sink.mPosition] = '\0';
    else
        sink.mBuffer[sink.mCapacity - 1] = '\0';
    return sink.mPosition;
}

// Counting: only the total.
void countingRun(TextSink& sink, const char*, int length)
{
    if (length > 0)
        addTotal(sink, length);
}

void countingRepeated(TextSink& sink, char, int count)
{
    if (count > 0)
        addTotal(sink, count);
}

void countingChar(TextSink& sink, char)
{
    addTotal(sink, 1);
}

int countingFinish(TextSink& sink)
{
    return sink.mTotal;
}

// The functions fill the table by position, so their order has to match the members of
// TextSinkOps.
constexpr TextSinkOps kFlushingOps{resetCounters, flushingRun, flushingChar, flushingRepeated, countTotal,
    flushingFinish};
constexpr TextSinkOps kBoundedOps{resetCounters, boundedRun, boundedChar, boundedRepeated, boundedCount,
    boundedFinish};
constexpr TextSinkOps kCountingOps{resetCounters, countingRun, countingChar, countingRepeated, countTotal,
    countingFinish};

} // namespace

// The flush function decides first: with one the sink flushes, and uses mInternal if the caller's
// buffer is null or has no capacity. Without one a usable buffer makes a bounded sink, and
// anything else a counting one. A bounded sink needs the positive capacity for the write at
// mCapacity - 1 in boundedFinish.
TextSink::TextSink(char* buffer, int capacity, FlushFunction flush, void* user)
    : mOps(&kCountingOps), mBuffer(buffer), mCapacity(capacity), mFlush(flush), mUser(user), mInternal{}
{
    if (flush != nullptr) {
        mOps = &kFlushingOps;
        if (buffer == nullptr || capacity <= 0) {
            mBuffer = mInternal;
            mCapacity = kInternalUsed;
        }
    } else if (buffer != nullptr && capacity > 0) {
        mOps = &kBoundedOps;
    } else {
        mBuffer = nullptr;
        mCapacity = 0;
    }
    mRoom = mCapacity;
}

// ---------------------------------------------------------------------------------------------
// Formatter

namespace {

// writeInteger applies this cap, so "%.600d" yields 512 digits.
constexpr int kMaxPrecision = 512;
// Widths and precisions beyond this are taken as this; far more than any sink can hold.
constexpr int kMaxField = INT_MAX / 16;

enum Flag : unsigned {
    kLeft = 1u << 0,
    kPlus = 1u << 1,
    kSpace = 1u << 2,
    kAlternate = 1u << 3,
    kZero = 1u << 4,
    // Not a flag character but a mark that a precision was read, which tells ".0" from no
    // precision at all.
    kPrecisionGiven = 1u << 5,
};

enum class Length { None, Char, Short, Long, LongLong, Size, Pointer, PtrDiff };

// Holds what stands between a percent sign and its conversion letter, started afresh for each
// specification. A width of -1 means none was given; padding is clamped at zero, so it needs no
// test of its own there.
struct Conversion
{
    unsigned flags = 0;
    int width = -1;
    int precision = -1;
    Length length = Length::None;
};

int readNumber(const char*& p)
{
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        // Clamping at each digit keeps value * 10 + 9 below INT_MAX, since kMaxField is a
        // sixteenth of it. Digits past the clamp are still consumed, so p ends after the number.
        value = std::min(kMaxField, value * 10 + (*p - '0'));
        ++p;
    }
    return value;
}

// Lays out one converted integer and returns the characters it produced, padding included.
// Magnitude and sign come apart, so the lowest int64_t needs no special case. isSigned must be
// false for unsigned conversions, or the plus and space flags would print a sign.
int writeInteger(TextSink& sink, const Conversion& spec, uint64_t magnitude, bool negative, int base,
    bool upperCase, bool isSigned)
{
    static constexpr char kLower[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static constexpr char kUpper[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char* digitSet = upperCase ? kUpper : kLower;
    base = std::clamp(base, 2, 36);

    char sign = '\0';
    if (isSigned) {
        if (negative)
            sign = '-';
        else if (spec.flags & kPlus)
            sign = '+';
        else if (spec.flags & kSpace)
            sign = ' ';
    }

    bool zeroPad = (spec.flags & kZero) != 0 && (spec.flags & kLeft) == 0;
    int precision = 1;
    // A given precision switches zero padding off, as in C: "%08.3d" with 5 gives five spaces and
    // then "005".
    if (spec.flags & kPrecisionGiven) {
        zeroPad = false;
        precision = std::min(spec.precision, kMaxPrecision);
    }

    char reversed[64];
    int digitCount = 0;
    // A zero with a precision of 0 prints no digits, as in C. In other cases the do loop yields at
    // least one, so 0 becomes "0". The longest result, 64 bits in base 2, just fills the array.
    if (!(precision == 0 && magnitude == 0)) {
        uint64_t rest = magnitude;
        do {
            reversed[digitCount++] = digitSet[rest % static_cast<unsigned>(base)];
            rest /= static_cast<unsigned>(base);
        } while (rest != 0);
    }
    char digits[64];
    for (int i = 0; i < digitCount; ++i)
        digits[i] = reversed[digitCount - 1 - i];

    const int precisionZeros = std::max(0, precision - digitCount);

    const char* prefix = "";
    if (spec.flags & kAlternate) {
        // The octal prefix is dropped when precision zeros already put a 0 in front: for 8, both
        // "%#o" and "%#.3o" give "010".
        if (base == 8 && (digitCount == 0 || digits[0] != '0') && precisionZeros == 0)
            prefix = "0";
        else if (base == 16 && magnitude != 0)
            prefix = upperCase ? "0X" : "0x";
    }
    const int prefixLength = static_cast<int>(std::strlen(prefix));

    // For "%#06x" and 255 the digits "ff" and the prefix "0x" make 4, which leaves a pad of 2.
    // Zero padding goes after the prefix and gives "0x00ff"; spaces would have to go before it.
    const int total = digitCount + precisionZeros + prefixLength + (sign != '\0' ? 1 : 0);
    const int pad = std::max(0, spec.width - total);
    const bool left = (spec.flags & kLeft) != 0;

    if (!left && !zeroPad)
        sink.writeRepeated(' ', pad);
    sink.writeRun(prefix, prefixLength);
    if (sign != '\0')
        sink.writeChar(sign);
    if (!left && zeroPad)
        sink.writeRepeated('0', pad);
    sink.writeRepeated('0', precisionZeros);
    sink.writeRun(digits, digitCount);
    if (left)
        sink.writeRepeated(' ', pad);
    return total + pad;
}

// The zero flag counts for text as well: "%05s" with "ab" gives "000ab".
void writePadded(TextSink& sink, const Conversion& spec, const char* text, int length)
{
    const int pad = std::max(0, spec.width - length);
    const bool left = (spec.flags & kLeft) != 0;
    if (!left)
        sink.writeRepeated((spec.flags & kZero) != 0 ? '0' : ' ', pad);
    sink.writeRun(text, length);
    if (left)
        sink.writeRepeated(' ', pad);
}

// The list is taken by reference so that an argument consumed here stays consumed for formatV. The
// type named in va_arg must match what the caller passed, since a wrong size would disturb the
// arguments after it.
int64_t readSigned(va_list& args, Length length)
{
    switch (length) {
    case Length::Long:
        return va_arg(args, long);
    case Length::LongLong:
        return va_arg(args, long long);
    case Length::Size:
        return va_arg(args, std::make_signed_t<size_t>);
    case Length::Pointer:
        return va_arg(args, intptr_t);
    case Length::PtrDiff:
        return va_arg(args, ptrdiff_t);
    case Length::None:
    case Length::Char:
    case Length::Short:
        break;
    }
    return va_arg(args, int);
}

uint64_t readUnsigned(va_list& args, Length length)
{
    switch (length) {
    case Length::Char:
        // Small types arrive promoted to int, so a full int is read and then cut: -1 under "%hhu"
        // prints 255.
        return static_cast<unsigned char>(va_arg(args, unsigned int));
    case Length::Short:
        return static_cast<unsigned short>(va_arg(args, unsigned int));
    case Length::Long:
        return va_arg(args, unsigned long);
    case Length::LongLong:
        return va_arg(args, unsigned long long);
    case Length::Size:
        return va_arg(args, size_t);
    case Length::Pointer:
        return va_arg(args, uintptr_t);
    case Length::PtrDiff:
        return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
    case Length::None:
        break;
    }
    return va_arg(args, unsigned int);
}

// %n stores through a pointer of the type its length modifier names, so that a short or a
// char target is never written beyond its size.
void storeCount(va_list& args, Length length, int count)
{
    switch (length) {
    case Length::Char:
        if (auto* target = va_arg(args, signed char*))
            *target = static_cast<signed char>(count);
        return;
    case Length::Short:
        if (auto* target = va_arg(args, short*))
            *target = static_cast<short>(count);
        return;
    case Length::Long:
        if (auto* target = va_arg(args, long*))
            *target = count;
        return;
    case Length::LongLong:
        if (auto* target = va_arg(args, long long*))
            *target = count;
        return;
    case Length::Size:
        if (auto* target = va_arg(args, std::make_signed_t<size_t>*))
            *target = count;
        return;
    case Length::Pointer:
        if (auto* target = va_arg(args, intptr_t*))
            *target = count;
        return;
    case Length::PtrDiff:
        if (auto* target = va_arg(args, ptrdiff_t*))
            *target = count;
        return;
    case Length::None:
        break;
    }
    if (auto* target = va_arg(args, int*))
        *target = count;
}

// The float conversion as the C library's formatter reads it: flags once each, width and
// precision as numbers (also when they came from arguments), no length modifier.
int buildFloatSpec(char* out, const Conversion& spec, char conversion)
{
    int n = 0;
    out[n++] = '%';
    if (spec.flags & kLeft)
        out[n++] = '-';
    if (spec.flags & kPlus)
        out[n++] = '+';
    if (spec.flags & kSpace)
        out[n++] = ' ';
    if (spec.flags & kAlternate)
        out[n++] = '#';
    if (spec.flags & kZero)
        out[n++] = '0';
    // integerToText writes a terminator of its own, which the next character overwrites. Twelve
    // characters are enough for the nine digits of kMaxField and that zero.
    if (spec.width >= 0)
        n += integerToText(out + n, 12, spec.width);
    if (spec.flags & kPrecisionGiven) {
        out[n++] = '.';
        n += integerToText(out + n, 12, spec.precision);
    }
    out[n++] = conversion;
    out[n] = '\0';
    return n;
}

} // namespace

// Each pass copies the plain text up to a percent sign and then converts one specification. A
// handled conversion continues the loop; an unknown one leaves it, which drops the rest of the
// format but still finishes the sink.
int formatV(TextSink& sink, const char* fmt, va_list argList)
{
    sink.begin();
    if (fmt == nullptr)
        return sink.finish();

    va_list args;
    // Reading from a copy leaves argList as it was. A local list can also bind to the va_list& of
    // the helpers on platforms where va_list is an array type and a parameter of that type turns
    // into a pointer.
    va_copy(args, argList);
    const char* p = fmt;
    for (;;) {
        const char* run = p;
        while (*p != '\0' && *p != '%')
            ++p;
        sink.writeRun(run, static_cast<int>(p - run));
        if (*p == '\0')
            break;
        ++p;
        if (*p == '%') {
            sink.writeChar('%');
            ++p;
            continue;
        }

        Conversion spec;
        // Flags may come in any order and repeat. A 0 met here is a flag, so "%-08d" sets kLeft
        // and kZero and leaves 8 as the width.
        for (;; ++p) {
            if (*p == ' ')
                spec.flags |= kSpace;
            else if (*p == '+')
                spec.flags |= kPlus;
            else if (*p == '-')
                spec.flags |= kLeft;
            else if (*p == '#')
                spec.flags |= kAlternate;
            else if (*p == '0')
                spec.flags |= kZero;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            const int width = va_arg(args, int);
            // A negative width from an argument asks for left justification, as in C.
            if (width < 0) {
                spec.flags |= kLeft;
                // INT_MIN has no positive counterpart in int, so it is mapped before the negation
                // could overflow.
                spec.width = width == INT_MIN ? kMaxField : std::min(kMaxField, -width);
            } else {
                spec.width = std::min(kMaxField, width);
            }
        } else if (*p >= '0' && *p <= '9') {
            spec.width = readNumber(p);
        }
        // Left justification overrides zero padding. Doing this after the width also covers a
        // negative width taken from an argument.
        if (spec.flags & kLeft)
            spec.flags &= ~kZero;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                const int precision = va_arg(args, int);
                // A negative precision from an argument counts as absent, as in C.
                if (precision >= 0) {
                    spec.precision = std::min(kMaxField, precision);
                    spec.flags |= kPrecisionGiven;
                }
            } else {
                // A dot without digits reads as 0, so "%.s" prints nothing.
                spec.precision = readNumber(p);
                spec.flags |= kPrecisionGiven;
            }
        }
        switch (*p) {
        case 'h':
            ++p;
            spec.length = Length::Short;
            if (*p == 'h') {
                ++p;
                spec.length = Length::Char;
            }
            break;
        case 'l':
            ++p;
            spec.length = Length::Long;
            if (*p == 'l') {
                ++p;
                spec.length = Length::LongLong;
            }
            break;
        case 'z':
            ++p;
            spec.length = Length::Size;
            break;
        case 'I':
            ++p;
            spec.length = Length::Pointer;
            break;
        case 't':
            ++p;
            spec.length = Length::PtrDiff;
            break;
        default:
            break;
        }

        const char conversion = *p;
        // If the format ends inside a specification, the terminator is met here; it lies below
        // 'A', so the loop stops before p can move past it.
        if (conversion < 'A' || conversion > 'x')
            break;
        ++p;
        switch (conversion) {
        case 'd':
        case 'i': {
            const int64_t value = readSigned(args, spec.length);
            // Negating in unsigned arithmetic is defined for INT64_MIN too and gives 2^63.
            const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            writeInteger(sink, spec, magnitude, value < 0, 10, false, true);
            continue;
        }
        case 'u':
            writeInteger(sink, spec, readUnsigned(args, spec.length), false, 10, false, false);
            continue;
        case 'o':
            writeInteger(sink, spec, readUnsigned(args, spec.length), false, 8, false, false);
            continue;
        case 'x':
        case 'X':
            writeInteger(sink, spec, readUnsigned(args, spec.length), false, 16, conversion == 'X', false);
            continue;
        case 'p':
        case 'P': {
            // The whole pointer is read, whatever its size; eight digits at least.
            const auto value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            // This replaces a precision from the format and also disables the zero flag: 0x1234
            // prints as "00001234".
            spec.precision = 8;
            spec.flags |= kPrecisionGiven;
            writeInteger(sink, spec, value, false, 16, true, false);
            continue;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(args, int));
            writePadded(sink, spec, &c, 1);
            continue;
        }
        case 's': {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                text = "(null)";
            // Only as many characters as the precision allows are read: the text need not be
            // terminated within them.
            const int length = textLength(text, (spec.flags & kPrecisionGiven) ? spec.precision : -1);
            writePadded(sink, spec, text, length);
            continue;
        }
        case 'n':
            // With a bounded sink count() is the number stored, so it stops growing once the
            // buffer is full; the other sinks report the characters produced so far.
            storeCount(args, spec.length, sink.count());
            continue;
        case 'A':
        case 'E':
        case 'F':
        case 'G':
        case 'a':
        case 'e':
        case 'f':
        case 'g': {
            // A float argument is promoted to double in a variadic call, so one read serves both
            // types.
            const double value = va_arg(args, double);
            char floatSpec[kMaxFloatSpec];
            const int specLength = buildFloatSpec(floatSpec, spec, conversion);
            formatFloat(sink, value, floatSpec, specLength);
            continue;
        }
        default:
            break;
        }
        break;
    }
    va_end(args);
    return sink.finish();
}

int format(TextSink& sink, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int result = formatV(sink, fmt, args);
    va_end(args);
    return result;
}

// Returns the characters stored when there is a usable buffer, but the full length for a null
// buffer or zero capacity, because the sink then just counts. A first call with null thus gives
// the size needed, without the terminator. Capacities above INT_MAX are clamped before the cast to
// int.
int formatToBufferV(char* buffer, size_t capacity, const char* fmt, va_list args)
{
    const int bounded = buffer == nullptr ? 0 : static_cast<int>(std::min<size_t>(capacity, INT_MAX));
    TextSink sink(bounded > 0 ? buffer : nullptr, bounded, nullptr, nullptr);
    return formatV(sink, fmt, args);
}

int formatToBuffer(char* buffer, size_t capacity, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int result = formatToBufferV(buffer, capacity, fmt, args);
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------------------------
// 8-bit text

int textLength(const char* text, int maximum, int* codePoints)
{
    int n = 0;
    if (text != nullptr) {
        // The limit is tested before the character is read, so text without a terminator can be
        // measured up to maximum bytes. A negative maximum means no limit, and null text has
        // length 0.
        while ((maximum < 0 || n < maximum) && text[n] != '\0')
            ++n;
    }
    // In 8-bit text a byte counts as one code point, so both results are equal.
    if (codePoints != nullptr)
        *codePoints = n;
    return n;
}

int copyText(char* destination, const char* source, int capacity)
{
    // Zero capacity has to leave here: capacity - 1 would be -1, which textLength takes as no
    // limit. Capacity 4 with "abcdef" stores "abc" and returns 3, and a null source stores an
    // empty string.
    if (destination == nullptr || capacity == 0)
        return 0;
    const int n = textLength(source, capacity < 0 ? -1 : capacity - 1);
    if (n > 0)
        std::memcpy(destination, source, static_cast<size_t>(n));
    destination[n] = '\0';
    return n;
}

// The destination must be terminated already and have room for both texts and one zero, since -1
// makes copyText copy without a limit.
void appendText(char* destination, const char* source)
{
    if (destination == nullptr || source == nullptr)
        return;
    copyText(destination + textLength(destination), source, -1);
}

// The result is null both for null text and when allocMemory yields null, so callers have to test
// it. The size includes the terminator, which is copied along.
HeapText<char> duplicateText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t size = static_cast<size_t>(textLength(text)) + 1;
    HeapText<char> copy(static_cast<char*>(allocMemory(size)));
    if (copy)
        std::memcpy(copy.get(), text, size);
    return copy;
}

namespace {

// Null sorts before any text, and two nulls are equal. Characters compare as unsigned after
// mapping, so 0xE9 comes after 'z' even where char is signed. A negative limit means none, and
// with two texts a limit of 0 gives equality.
template <typename Map>
int compareMapped(const char* a, const char* b, int limit, Map map)
{
    if (a == nullptr || b == nullptr)
        return (a != nullptr) - (b != nullptr);
    for (int i = 0; limit < 0 || i < limit; ++i) {
        const int left = static_cast<unsigned char>(map(a[i]));
        const int right = static_cast<unsigned char>(map(b[i]));
        // Testing left alone is enough to find the end: when it is zero and the two do not differ,
        // both texts end here.
        if (left != right || left == 0)
            return left - right;
    }
    return 0;
}

} // namespace

int compareText(const char* a, const char* b, int limit)
{
    return compareMapped(a, b, limit, [](char c) { return c; });
}

int compareTextNoCase(const char* a, const char* b, int limit)
{
    return compareMapped(a, b, limit, toLowerAscii);
}

void makeUpperAscii(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text)
        *text = toUpperAscii(*text);
}

void makeLowerAscii(char* text)
{
    for (; text != nullptr && *text != '\0'; ++text)
        *text = toLowerAscii(*text);
}

// Writes the number whole or not at all: a base outside 2 to 16, or a text that does not fit with
// its terminator, leaves an empty string and returns 0.
int integerToText(char* buffer, int capacity, int64_t value, int base, bool upperCase, int minWidth)
{
    if (buffer == nullptr || capacity <= 0)
        return 0;
    buffer[0] = '\0';
    if (base < 2 || base > 16)
        return 0;
    const char* digitSet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char reversed[64];
    int digitCount = 0;
    do {
        reversed[digitCount++] = digitSet[magnitude % static_cast<unsigned>(base)];
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    // minWidth includes the minus sign: -7 with a width of 4 gets 2 zeros and becomes "-007".
    const int zeros = std::max(0, minWidth - digitCount - (value < 0 ? 1 : 0));
    const int64_t length = int64_t{digitCount} + zeros + (value < 0 ? 1 : 0);
    // Equality is refused too, because the terminator needs a place: a capacity of 4 holds three
    // characters.
    if (length >= capacity)
        return 0;
    int n = 0;
    if (value < 0)
        buffer[n++] = '-';
    for (int i = 0; i < zeros; ++i)
        buffer[n++] = '0';
    while (digitCount > 0)
        buffer[n++] = reversed[--digitCount];
    buffer[n] = '\0';
    return n;
}

} // namespace Core
