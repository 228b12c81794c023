#pragma once
// How the window's number boxes (velocity, modulation wheel, tempo) take what was typed.
#include <QString>

// Reads a typed number the way the edit boxes take it: a decimal integer of which only the
// low 8 bits count (300 gives 44, -1 gives 255). Text that is no number is not taken.
inline bool readLowByte(const QString& text, int& value)
{
    bool ok = false;
    qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    value = static_cast<int>(static_cast<unsigned long long>(n) & 0xFF);
    return true;
}
