#pragma once
#include "ovcore/textencoding.h"

namespace Core {

// Writes code points into a buffer of capacity units (without a buffer it only measures).
// A code point is written whole or not at all. It writes no terminator of its own.
class CodePointWriter
{
public:
    enum class Result {
        Ok,
        Replaced, // 8-bit: the code point lies above U+00FF and was written as kLatin1Replacement
        Full,     // no room for the whole code point; nothing written
        Invalid,  // a surrogate or a value above U+10FFFF; nothing written
    };
    static constexpr char kLatin1Replacement = '?';

    CodePointWriter(void* buffer, TextEncoding encoding, int capacity);

    Result write(char32_t codePoint);
    // Writes a terminator if one unit of room is left.
    bool terminate();

    [[nodiscard]] int position() const { return mPosition; }

private:
    bool put(const uint32_t* units, int count);

    void* mBuffer;
    TextEncoding mEncoding;
    int mCapacity;
    int mPosition = 0;
};

} // namespace Core
