#pragma once
// Reading a number the user typed into one of the sound page's text boxes.
#include <QString>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

// The decimal number at the start of a typed text, as the instrument's fields read it:
// leading blanks and a sign allowed, no digits gives 0.
inline int leadingNumber(const QString& text)
{
    const std::string s = text.toStdString();
    const long n = std::strtol(s.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(n, INT_MIN, INT_MAX));
}
