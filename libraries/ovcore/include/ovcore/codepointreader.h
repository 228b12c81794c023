#pragma once
#include "ovcore/textencoding.h"

namespace Core {

// Reads code points from a text; stops at the terminator or after limit units.
class CodePointReader
{
public:
    enum class State {
        Ok,         // the last read gave a well-formed code point
        Malformed,  // the last read gave a code point standing for malformed input
        Terminator, // a terminator was reached; it is not consumed
        End,        // the unit limit was reached
    };

    CodePointReader(const void* text, TextEncoding encoding, int limit = -1);

    // The next code point, or 0 when the state is Terminator or End. Malformed input gives:
    // UTF-8: kUtf8ByteEscape + the first byte (one byte consumed); UTF-16: a lone surrogate
    // gives kReplacementCharacter; UTF-32: a surrogate or a value above U+10FFFF gives
    // kReplacementCharacter.
    char32_t read();

    [[nodiscard]] State state() const { return mState; }
    [[nodiscard]] bool atEnd() const { return mState == State::Terminator || mState == State::End; }
    [[nodiscard]] bool sawMalformed() const { return mSawMalformed; }
    [[nodiscard]] int position() const { return mPosition; }

private:
    [[nodiscard]] bool available(int units) const { return mLimit < 0 || mPosition + units <= mLimit; }
    uint32_t unit(int index) const;
    char32_t readUtf8();
    char32_t readUtf16();
    char32_t malformed(char32_t stand);

    const void* mText;
    TextEncoding mEncoding;
    int mLimit;
    int mPosition = 0;
    State mState = State::Ok;
    bool mSawMalformed = false;
};

} // namespace Core
