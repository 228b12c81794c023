#pragma once
// Byte handling of short MIDI messages. A message travels as three integers (status, data1,
// data2); callers pass 0xFD where there is no data byte, and a data byte of 0x80 or more
// ends the message.
#include <array>
#include <cstddef>
#include <cstdint>

constexpr int kNoDataByte = 0xFD;

// The wire form of one short message.
struct ShortMessageBytes
{
    std::array<uint8_t, 3> bytes{};
    size_t length = 0;
};

// Number of data bytes a status byte carries; -1 when the status cannot be sent as a short
// message (not a status byte, or the system-exclusive bytes 0xF0 and 0xF7).
[[nodiscard]] int dataBytesOfStatus(int status);

// Encodes a message for an output on the given channel (ORed into channel messages). A
// message that lacks a data byte its status needs is incomplete and encodes to length 0:
// a bare status byte on the wire would make the instrument read the next bytes as its data.
// Data bytes beyond those the status needs are not sent.
[[nodiscard]] ShortMessageBytes encodeShortMessage(int status, int data1, int data2,
                                                   int channel);

// Packs received bytes as status | data1 << 8 | data2 << 16 (missing data bytes are 0);
// 0 when the bytes do not start with a status byte that a short message can carry.
[[nodiscard]] uint32_t packShortMessage(const uint8_t* bytes, size_t length);

constexpr int statusOf(uint32_t message) { return static_cast<int>(message & 0xFF); }
constexpr int data1Of(uint32_t message) { return static_cast<int>((message >> 8) & 0xFF); }
constexpr int data2Of(uint32_t message) { return static_cast<int>((message >> 16) & 0xFF); }
