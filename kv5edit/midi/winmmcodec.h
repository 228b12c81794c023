#pragma once
// The WinMM backend's arithmetic apart from winmm, so that it is tested as tables on any
// system: the names devices are listed and stored under, what tells twins apart while they
// are plugged in, the short messages of the driver's packed words, and the lane's passes.
#include "midi/midilane.h"
#include "midi/winmmapi.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// How often the lane's thread runs a pass: its timer fires this long after the last pass.
constexpr uint32_t kWinMmPassMicroseconds = 1000;

// UTF-16 as the system gives it (a device's name) in UTF-8; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string winMmUtf8(const std::u16string& text);

// The names of one direction's devices in the order of their numbers, as the editor lists
// and stores them: the system's names, and where several devices share one (two interfaces
// of one model) the second " #2", the third " #3", by the order of their numbers. A number
// another device's own name carries already ("A #2") is passed over.
[[nodiscard]] std::vector<std::string> winMmListedNames(const std::vector<std::u16string>& names);

// What tells each device apart while it is plugged in, for the names and device interfaces of
// one direction in the order of their numbers: its device interface with its place among
// the devices of its name on that interface (the ports of one interface share it), so that a
// device keeps its identity when a twin before it goes and the " #2" moves. Where the driver
// names no interface, the listed name.
[[nodiscard]] std::vector<std::string>
winMmIdentities(const std::vector<std::u16string>& names,
                const std::vector<std::u16string>& interfaces);

// The bytes of a packed word the driver gave (status | data1 << 8 | data2 << 16), as far as
// its status says; length 0 for what is no short message (system exclusive, undefined).
struct WinMmShortMessage
{
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 0;
};
[[nodiscard]] WinMmShortMessage winMmUnpack(uint32_t packed);

// The window one pass of the lane's thread writes in: the lane's units are microseconds of
// the steady clock and a pass writes what is due by now, which leaves at once (winmm sends
// when it is called).
[[nodiscard]] LaneCycle winMmLaneCycle(uint64_t steadyMicroseconds);

// Whether a result says the device is gone (unplugged, its driver stopped): the handle is
// dead although a device of its name may come back.
[[nodiscard]] bool winMmDeviceWent(WinMmResult result);
