/*
 * Encodes one code point at a time into one to four units of the chosen encoding and stores them
 * at a running position. write builds the units, put stores all of them or none, and terminate
 * adds a zero that the position does not count. With a null buffer the same calls just advance the
 * position, so a first pass can measure the units needed, terminator excluded.
 */
#include "ovcore/codepointwriter.h"

namespace Core {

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
    // A sequence that does not fit whole is refused before its first unit is stored, so the text
    // cannot end in half a character.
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
            // U+00E9 gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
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
            // For U+1F600 the remainder is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten
            // bits 0x200 give 0xDE00.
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
    // Stepping back leaves the position on the zero, so a later write replaces it and the text can
    // go on.
    --mPosition;
    return true;
}

} // namespace Core
