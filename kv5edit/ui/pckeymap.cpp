#include "ui/pckeymap.h"

#include <array>
#include <cstddef>

namespace PcKeyMap {
namespace {

struct ComputerKey
{
    int scanCode;
    char usLabel;
};

// Index i plays key kFirstKey + i.
constexpr std::array<ComputerKey, kLastKey - kFirstKey + 1> kKeys{{
    {44, 'Z'}, {31, 'S'}, {45, 'X'}, {32, 'D'}, {46, 'C'}, {47, 'V'}, {34, 'G'}, {48, 'B'},
    {35, 'H'}, {49, 'N'}, {36, 'J'}, {50, 'M'}, {16, 'Q'}, {3, '2'},  {17, 'W'}, {4, '3'},
    {18, 'E'}, {19, 'R'}, {6, '5'},  {20, 'T'}, {7, '6'},  {21, 'Y'}, {8, '7'},  {22, 'U'},
    {23, 'I'}, {10, '9'}, {24, 'O'}, {11, '0'}, {25, 'P'},
}};

} // namespace

int scanToKey(int scanCode)
{
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i].scanCode == scanCode) {
            return kFirstKey + static_cast<int>(i);
        }
    }
    return -1;
}

int keyToScan(int keyIndex)
{
    if (keyIndex < kFirstKey || keyIndex > kLastKey) {
        return 0;
    }
    return kKeys[static_cast<std::size_t>(keyIndex - kFirstKey)].scanCode;
}

char usKeyLabel(int scanCode)
{
    const int key = scanToKey(scanCode);
    return key < 0 ? '\0' : kKeys[static_cast<std::size_t>(key - kFirstKey)].usLabel;
}

int scanCodeFromNative(uint32_t nativeCode, NativeKeyCodes kind)
{
    switch (kind) {
    case NativeKeyCodes::Evdev:
        return nativeCode >= 8 && nativeCode < 8 + 256 ? static_cast<int>(nativeCode - 8) : -1;
    case NativeKeyCodes::PcScanCode:
        // Extended keys share their low byte with keys of the main block (E0 10 is "previous
        // track", E0 30 "volume up"); they are other keys and must not play.
        return nativeCode != 0 && nativeCode < 0x100 ? static_cast<int>(nativeCode) : -1;
    }
    return -1;
}

} // namespace PcKeyMap
