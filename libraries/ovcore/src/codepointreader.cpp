#include "ovcore/codepointreader.h"

namespace Core {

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

} // namespace Core
