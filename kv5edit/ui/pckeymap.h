#pragma once
#include <cstdint>

// The 29 computer keys that play the on-screen keyboard, named by PC scan code (set 1) so that
// they keep their piano positions whatever letters the user's layout prints on them. The lower
// row (Z to M on a US layout) plays notes 36 to 47, the upper row (Q to P with the digits as
// black keys) notes 48 to 64.
namespace PcKeyMap {

inline constexpr int kFirstKey = 12;
inline constexpr int kLastKey = 40;

// Key index 0..59 of the on-screen keyboard for a scan code; -1 for any other scan code.
[[nodiscard]] int scanToKey(int scanCode);
// Scan code of key index 12..40; 0 for any other index.
[[nodiscard]] int keyToScan(int keyIndex);
// The character printed on the key at that scan code on a US layout; 0 for a scan code outside
// the table.
[[nodiscard]] char usKeyLabel(int scanCode);

// How the window system reports a key's position.
enum class NativeKeyCodes
{
    Evdev,      // X11/xcb and Wayland: the evdev key code, which is the scan code + 8
    PcScanCode  // Windows: the scan code, with 0x100 and above for E0-prefixed (extended) keys
};

// Scan code (set 1, main block) of a native key code; -1 when the key has none.
[[nodiscard]] int scanCodeFromNative(uint32_t nativeCode, NativeKeyCodes kind);

} // namespace PcKeyMap
