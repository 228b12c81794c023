#include "ovcore/unitext.h"

#include "ovcore/corestring.h"

#include <cstring>

namespace Core {

// ---------------------------------------------------------------------------------------------
// Length, copy, append, duplicate

namespace {

template <typename Unit>
int plainLength(const Unit* text, int maximum)
{
    int n = 0;
    if (text != nullptr) {
        while ((maximum < 0 || n < maximum) && text[n] != 0)
            ++n;
    }
    return n;
}

int countCodePoints(const void* text, TextEncoding encoding, int units)
{
    CodePointReader reader(text, encoding, units);
    int count = 0;
    for (;;) {
        reader.read();
        if (reader.atEnd() || reader.state() == CodePointReader::State::Malformed)
            return count;
        ++count;
    }
}

template <typename Unit>
int unitLength(const Unit* text, int maximum, int* codePoints, TextEncoding encoding)
{
    const int n = plainLength(text, maximum);
    if (codePoints != nullptr)
        *codePoints = text != nullptr ? countCodePoints(text, encoding, n) : 0;
    return n;
}

// Copies n units and a terminator.
template <typename Unit>
int copyUnits(Unit* destination, const Unit* source, int n)
{
    if (n > 0)
        std::memcpy(destination, source, static_cast<size_t>(n) * sizeof(Unit));
    destination[n] = 0;
    return n;
}

template <typename Unit>
HeapText<Unit> duplicateUnits(const Unit* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t size = (static_cast<size_t>(plainLength(text, -1)) + 1) * sizeof(Unit);
    HeapText<Unit> copy(static_cast<Unit*>(allocMemory(size)));
    if (copy)
        std::memcpy(copy.get(), text, size);
    return copy;
}

constexpr bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

int textLength(const char16_t* text, int maximum, int* codePoints)
{
    return unitLength(text, maximum, codePoints, TextEncoding::Utf16);
}

int textLength(const char32_t* text, int maximum, int* codePoints)
{
    return unitLength(text, maximum, codePoints, TextEncoding::Utf32);
}

int utf8Length(const char* text, int maximum, int* codePoints)
{
    return unitLength(text, maximum, codePoints, TextEncoding::Utf8);
}

int copyText(char16_t* destination, const char16_t* source, int capacity)
{
    if (destination == nullptr || capacity == 0)
        return 0;
    int n = plainLength(source, capacity < 0 ? -1 : capacity - 1);
    // A pair cut by the capacity is left out whole.
    if (n > 0 && isHighSurrogate(source[n - 1]) && isLowSurrogate(source[n]))
        --n;
    return copyUnits(destination, source, n);
}

int copyText(char32_t* destination, const char32_t* source, int capacity)
{
    if (destination == nullptr || capacity == 0)
        return 0;
    return copyUnits(destination, source, plainLength(source, capacity < 0 ? -1 : capacity - 1));
}

int utf8Copy(char* destination, const char* source, int capacity)
{
    if (destination == nullptr || capacity == 0)
        return 0;
    int n = plainLength(source, capacity < 0 ? -1 : capacity - 1);
    // A sequence cut by the capacity is left out whole: step back to its lead byte (a sequence
    // has at most three continuation bytes) and leave that out too.
    if (n > 0 && isUtf8Continuation(source[n])) {
        int back = n;
        while (back > 0 && n - back < 3 && isUtf8Continuation(source[back]))
            --back;
        if (!isUtf8Continuation(source[back]))
            n = back;
    }
    return copyUnits(destination, source, n);
}

void appendText(char16_t* destination, const char16_t* source)
{
    if (destination != nullptr && source != nullptr)
        copyUnits(destination + plainLength(destination, -1), source, plainLength(source, -1));
}

void appendText(char32_t* destination, const char32_t* source)
{
    if (destination != nullptr && source != nullptr)
        copyUnits(destination + plainLength(destination, -1), source, plainLength(source, -1));
}

HeapText<char16_t> duplicateText(const char16_t* text)
{
    return duplicateUnits(text);
}

HeapText<char32_t> duplicateText(const char32_t* text)
{
    return duplicateUnits(text);
}

// ---------------------------------------------------------------------------------------------
// CodePointReader

namespace {

// Number of bytes that follow a UTF-8 lead byte, as the Unicode Consortium's reference converter
// lists them (values above 3 belong to the withdrawn 5- and 6-byte forms and are never legal).
constexpr uint8_t trailingBytes(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// What the bytes of a sequence add up to beyond its code point, per sequence length.
constexpr uint32_t kOffsetsFromUtf8[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080,
    0x82082080};

// Whether bytes[0..length) form a legal sequence: no overlong forms, no surrogates, nothing
// above U+10FFFF. The continuation bytes are already known to be 0x80..0xBF.
bool isLegalUtf8(const uint8_t* bytes, int length)
{
    const uint8_t lead = bytes[0];
    if (length == 1)
        return lead < 0x80;
    if (length > 4 || lead < 0xC2 || lead > 0xF4)
        return false;
    const uint8_t second = bytes[1];
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xED:
        return second <= 0x9F;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second <= 0x8F;
    default:
        return true;
    }
}

} // namespace

CodePointReader::CodePointReader(const void* text, TextEncoding encoding, int limit)
    : mText(text), mEncoding(encoding), mLimit(limit)
{
    if (text == nullptr)
        mState = State::Terminator;
}

uint32_t CodePointReader::unit(int index) const
{
    const int at = mPosition + index;
    switch (mEncoding) {
    case TextEncoding::Latin1:
    case TextEncoding::Utf8:
        return static_cast<const uint8_t*>(mText)[at];
    case TextEncoding::Utf16:
        return static_cast<const char16_t*>(mText)[at];
    case TextEncoding::Utf32:
        return static_cast<const char32_t*>(mText)[at];
    }
    return 0;
}

char32_t CodePointReader::malformed(char32_t stand)
{
    mState = State::Malformed;
    mSawMalformed = true;
    return stand;
}

char32_t CodePointReader::readUtf8()
{
    uint8_t bytes[6];
    bytes[0] = static_cast<uint8_t>(unit(0));
    const int length = trailingBytes(bytes[0]) + 1;
    for (int i = 1; i < length; ++i) {
        // Never beyond the limit or a terminator: a continuation byte is 0x80..0xBF.
        if (!available(i + 1) || (unit(i) & 0xC0) != 0x80) {
            ++mPosition;
            return malformed(kUtf8ByteEscape + bytes[0]);
        }
        bytes[i] = static_cast<uint8_t>(unit(i));
    }
    if (!isLegalUtf8(bytes, length)) {
        ++mPosition;
        return malformed(kUtf8ByteEscape + bytes[0]);
    }
    uint32_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 6) + bytes[i];
    mPosition += length;
    mState = State::Ok;
    return value - kOffsetsFromUtf8[length - 1];
}

char32_t CodePointReader::readUtf16()
{
    const uint32_t first = unit(0);
    if (isHighSurrogate(first) && available(2) && isLowSurrogate(unit(1))) {
        const uint32_t second = unit(1);
        mPosition += 2;
        mState = State::Ok;
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }
    ++mPosition;
    if (isSurrogate(first))
        return malformed(kReplacementCharacter);
    mState = State::Ok;
    return first;
}

char32_t CodePointReader::read()
{
    if (mText == nullptr) {
        mState = State::Terminator;
        return 0;
    }
    if (!available(1)) {
        mState = State::End;
        return 0;
    }
    const uint32_t first = unit(0);
    if (first == 0) {
        mState = State::Terminator;
        return 0;
    }
    switch (mEncoding) {
    case TextEncoding::Latin1:
        break;
    case TextEncoding::Utf8:
        return readUtf8();
    case TextEncoding::Utf16:
        return readUtf16();
    case TextEncoding::Utf32:
        if (!isValidCodePoint(first)) {
            ++mPosition;
            return malformed(kReplacementCharacter);
        }
        break;
    }
    ++mPosition;
    mState = State::Ok;
    return first;
}

// ---------------------------------------------------------------------------------------------
// CodePointWriter

CodePointWriter::CodePointWriter(void* buffer, TextEncoding encoding, int capacity)
    : mBuffer(buffer), mEncoding(encoding), mCapacity(capacity < 0 ? 0 : capacity)
{
}

bool CodePointWriter::put(const uint32_t* units, int count)
{
    if (mBuffer == nullptr) {
        mPosition += count;
        return true;
    }
    if (mCapacity - mPosition < count)
        return false;
    for (int i = 0; i < count; ++i, ++mPosition) {
        switch (mEncoding) {
        case TextEncoding::Latin1:
        case TextEncoding::Utf8:
            static_cast<uint8_t*>(mBuffer)[mPosition] = static_cast<uint8_t>(units[i]);
            break;
        case TextEncoding::Utf16:
            static_cast<char16_t*>(mBuffer)[mPosition] = static_cast<char16_t>(units[i]);
            break;
        case TextEncoding::Utf32:
            static_cast<char32_t*>(mBuffer)[mPosition] = units[i];
            break;
        }
    }
    return true;
}

CodePointWriter::Result CodePointWriter::write(char32_t codePoint)
{
    if (!isValidCodePoint(codePoint))
        return Result::Invalid;
    uint32_t units[4];
    int count = 0;
    Result result = Result::Ok;
    switch (mEncoding) {
    case TextEncoding::Latin1:
        if (codePoint > 0xFF) {
            units[count++] = static_cast<uint8_t>(kLatin1Replacement);
            result = Result::Replaced;
        } else {
            units[count++] = codePoint;
        }
        break;
    case TextEncoding::Utf8:
        if (codePoint < 0x80) {
            units[count++] = codePoint;
        } else if (codePoint < 0x800) {
            units[count++] = 0xC0 | (codePoint >> 6);
            units[count++] = 0x80 | (codePoint & 0x3F);
        } else if (codePoint < 0x10000) {
            units[count++] = 0xE0 | (codePoint >> 12);
            units[count++] = 0x80 | ((codePoint >> 6) & 0x3F);
            units[count++] = 0x80 | (codePoint & 0x3F);
        } else {
            units[count++] = 0xF0 | (codePoint >> 18);
            units[count++] = 0x80 | ((codePoint >> 12) & 0x3F);
            units[count++] = 0x80 | ((codePoint >> 6) & 0x3F);
            units[count++] = 0x80 | (codePoint & 0x3F);
        }
        break;
    case TextEncoding::Utf16:
        if (codePoint < 0x10000) {
            units[count++] = codePoint;
        } else {
            units[count++] = 0xD800 + ((codePoint - 0x10000) >> 10);
            units[count++] = 0xDC00 + ((codePoint - 0x10000) & 0x3FF);
        }
        break;
    case TextEncoding::Utf32:
        units[count++] = codePoint;
        break;
    }
    return put(units, count) ? result : Result::Full;
}

bool CodePointWriter::terminate()
{
    const uint32_t zero = 0;
    if (mBuffer == nullptr)
        return true;
    if (mPosition >= mCapacity)
        return false;
    put(&zero, 1);
    --mPosition;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Conversions

namespace {

// Converts until the terminator or the limit. Without a destination it only measures.
ConversionResult convert(const void* source, TextEncoding from, int limit, void* destination, TextEncoding to,
    int capacity)
{
    ConversionResult result;
    const bool measuring = destination == nullptr;
    if (!measuring && capacity <= 0) {
        result.complete = false;
        return result;
    }
    // One unit stays free for the terminator.
    CodePointWriter writer(destination, to, measuring ? 0 : capacity - 1);
    CodePointReader reader(source, from, limit);
    for (;;) {
        const char32_t codePoint = reader.read();
        if (reader.atEnd())
            break;
        if (writer.write(codePoint) == CodePointWriter::Result::Full) {
            result.complete = false;
            break;
        }
    }
    result.units = writer.position();
    result.malformed = reader.sawMalformed();
    if (!measuring) {
        switch (to) {
        case TextEncoding::Latin1:
        case TextEncoding::Utf8:
            static_cast<char*>(destination)[result.units] = '\0';
            break;
        case TextEncoding::Utf16:
            static_cast<char16_t*>(destination)[result.units] = 0;
            break;
        case TextEncoding::Utf32:
            static_cast<char32_t*>(destination)[result.units] = 0;
            break;
        }
    }
    return result;
}

template <typename To>
HeapText<To> convertToHeap(const void* source, TextEncoding from, int limit, TextEncoding to)
{
    if (source == nullptr)
        return nullptr;
    const int units = convert(source, from, limit, nullptr, to, 0).units;
    HeapText<To> text(static_cast<To*>(allocMemory((static_cast<size_t>(units) + 1) * sizeof(To))));
    if (text)
        convert(source, from, limit, text.get(), to, units + 1);
    return text;
}

} // namespace

int measureUtf16(const char* utf8, int limit)
{
    return convert(utf8, TextEncoding::Utf8, limit, nullptr, TextEncoding::Utf16, 0).units;
}

int measureUtf16(const char32_t* utf32, int limit)
{
    return convert(utf32, TextEncoding::Utf32, limit, nullptr, TextEncoding::Utf16, 0).units;
}

int measureUtf32(const char* utf8, int limit)
{
    return convert(utf8, TextEncoding::Utf8, limit, nullptr, TextEncoding::Utf32, 0).units;
}

int measureUtf32(const char16_t* utf16, int limit)
{
    return convert(utf16, TextEncoding::Utf16, limit, nullptr, TextEncoding::Utf32, 0).units;
}

int measureUtf8(const char16_t* utf16, int limit)
{
    return convert(utf16, TextEncoding::Utf16, limit, nullptr, TextEncoding::Utf8, 0).units;
}

int measureUtf8(const char32_t* utf32, int limit)
{
    return convert(utf32, TextEncoding::Utf32, limit, nullptr, TextEncoding::Utf8, 0).units;
}

ConversionResult convertToUtf16(char16_t* destination, int capacity, const char* utf8, int limit)
{
    return convert(utf8, TextEncoding::Utf8, limit, destination, TextEncoding::Utf16, capacity);
}

ConversionResult convertToUtf16(char16_t* destination, int capacity, const char32_t* utf32, int limit)
{
    return convert(utf32, TextEncoding::Utf32, limit, destination, TextEncoding::Utf16, capacity);
}

ConversionResult convertToUtf32(char32_t* destination, int capacity, const char* utf8, int limit)
{
    return convert(utf8, TextEncoding::Utf8, limit, destination, TextEncoding::Utf32, capacity);
}

ConversionResult convertToUtf32(char32_t* destination, int capacity, const char16_t* utf16, int limit)
{
    return convert(utf16, TextEncoding::Utf16, limit, destination, TextEncoding::Utf32, capacity);
}

ConversionResult convertToUtf8(char* destination, int capacity, const char16_t* utf16, int limit)
{
    return convert(utf16, TextEncoding::Utf16, limit, destination, TextEncoding::Utf8, capacity);
}

ConversionResult convertToUtf8(char* destination, int capacity, const char32_t* utf32, int limit)
{
    return convert(utf32, TextEncoding::Utf32, limit, destination, TextEncoding::Utf8, capacity);
}

HeapText<char16_t> newUtf16(const char* utf8, int limit)
{
    return convertToHeap<char16_t>(utf8, TextEncoding::Utf8, limit, TextEncoding::Utf16);
}

HeapText<char16_t> newUtf16(const char32_t* utf32, int limit)
{
    return convertToHeap<char16_t>(utf32, TextEncoding::Utf32, limit, TextEncoding::Utf16);
}

HeapText<char32_t> newUtf32(const char* utf8, int limit)
{
    return convertToHeap<char32_t>(utf8, TextEncoding::Utf8, limit, TextEncoding::Utf32);
}

HeapText<char32_t> newUtf32(const char16_t* utf16, int limit)
{
    return convertToHeap<char32_t>(utf16, TextEncoding::Utf16, limit, TextEncoding::Utf32);
}

HeapText<char> newUtf8(const char16_t* utf16, int limit)
{
    return convertToHeap<char>(utf16, TextEncoding::Utf16, limit, TextEncoding::Utf8);
}

HeapText<char> newUtf8(const char32_t* utf32, int limit)
{
    return convertToHeap<char>(utf32, TextEncoding::Utf32, limit, TextEncoding::Utf8);
}

} // namespace Core
