#pragma once
// Reading a number the user typed into one of the editor's text boxes.
#include <algorithm>
#include <cctype>
#include <string>

// The decimal number at the start of a typed text, as the instrument's fields read it:
// leading blanks and a sign are allowed, no digits give 0. Very long numbers saturate at
// 100000 (every field limits far below) instead of overflowing.
inline int leadingNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = std::min(100000L, value * 10 + (text[i] - '0'));
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}
