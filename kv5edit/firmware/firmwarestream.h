#pragma once
// The SysEx stream that carries a 6144-byte firmware image to the instrument: F0 00 21 0D 02,
// 48 packets of 128 image bytes in 7-bit form with a check byte, F7. In the speed modes
// "normal" and "safe" every packet is sent three times in a row.
#include "firmware/firmwarelayout.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum SpeedMode
{
    kSpeedFast = 0,
    kSpeedNormal = 1,
    kSpeedSafe = 2,
};

inline constexpr uint8_t kStreamHeader[] = {0xF0, 0x00, 0x21, 0x0D, 0x02};
inline constexpr int kStreamHeaderSize = 5;
inline constexpr int kStreamPacketCount = 48;
inline constexpr int kPacketSourceBytes = 128;
inline constexpr int kPacketSize = 150;
inline constexpr int kStreamLengthFast = 5 + 48 * 150 + 1;        // 7206
inline constexpr int kStreamLengthRepeated = 5 + 48 * 3 * 150 + 1; // 21606

int streamLengthFor(int speedMode);

// Packs the image into out; returns the stream length, or 0 (out untouched) when out is too
// small for it.
int encodeFirmwareStream(std::span<const uint8_t, kFirmwareImageSize> image, int speedMode,
                         std::span<uint8_t> out);
std::vector<uint8_t> encodeFirmwareStream(std::span<const uint8_t, kFirmwareImageSize> image,
                                          int speedMode);

struct StreamCheck
{
    bool ok = false;
    int badPacket = -1; // the first packet found bad; -1 when the fault lies outside the packets
    int repeats = 0;    // 1 ("fast") or 3 ("normal", "safe") once the layout is known
    std::string reason; // empty when ok
};

// Checks every part of a stream (header, packet numbers and headers, 7-bit bytes, check
// bytes, identical repeats, the closing F7 and nothing after it) and gives back the image.
// The image is written only when the whole stream is sound.
[[nodiscard]] StreamCheck decodeFirmwareStream(std::span<const uint8_t> stream,
                                               std::array<uint8_t, kFirmwareImageSize>& image);
