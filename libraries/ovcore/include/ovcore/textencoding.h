#pragma once
// The text encodings of the base library and the code-point rules they share.
#include <cstdint>

namespace Core {

enum class TextEncoding { Latin1, Utf8, Utf16, Utf32 };

// Code point given for a UTF-8 byte that starts no valid sequence: kUtf8ByteEscape + the byte.
constexpr char32_t kUtf8ByteEscape = 0xEE00;
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

[[nodiscard]] constexpr bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
[[nodiscard]] constexpr bool isValidCodePoint(char32_t c) { return c <= kMaxCodePoint && !isSurrogate(c); }
[[nodiscard]] constexpr bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
[[nodiscard]] constexpr bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace Core
