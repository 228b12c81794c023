/*
 * Packs a firmware image into a System Exclusive stream and checks and unpacks such a stream. The
 * image is cut into 128-byte blocks, and encodePacket turns each into a 150-byte packet whose
 * bytes all have the high bit clear, as MIDI requires of data inside such a message. At the higher
 * speed modes each packet is sent three times in a row. decodeFirmwareStream reverses this with
 * decodePacket and reports the first fault, so a change to the packet layout must be made in both
 * directions.
 */
#include "firmware/firmwarestream.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kGroupCount = 18; // of 7 source bytes each; the last 2 bytes go into the tail
constexpr uint8_t kPacketMarker1 = 0x03;
constexpr uint8_t kPacketMarker2 = 0x05;
constexpr uint8_t kSysExEnd = 0xF7;

// Spreads the sum over bits 2 to 6 and leaves bits 0 and 1 free for the low bits of the last two
// source bytes. A sum of 0x6B gives 0x2C ^ 0x60 = 0x4C. Bit 7 of the sum has no influence.
uint8_t checkBits(uint8_t sum)
{
    return static_cast<uint8_t>(((sum & 0x1F) << 2) ^ (sum & 0x60));
}

// Writes 3 bytes of head, 18 groups of 8 and a tail of 3, which makes 150. The source must hold
// 128 bytes. The number goes out unmasked, so it has to stay below 128.
void encodePacket(int number, const uint8_t* source, uint8_t* out)
{
    uint8_t sum = 0;
    *out++ = static_cast<uint8_t>(number);
    *out++ = kPacketMarker1;
    *out++ = kPacketMarker2;
    for (int group = 0; group < kGroupCount; ++group) {
        uint8_t lowBits = 0;
        for (int n = 0; n < 7; ++n) {
            uint8_t b = source[group * 7 + n];
            // Each byte is split into its upper seven bits and its lowest one: 0x81 is sent as
            // 0x40, with a 1 at bit n of the group's first byte.
            lowBits = static_cast<uint8_t>(lowBits | ((b & 1) << n));
            out[1 + n] = static_cast<uint8_t>(b >> 1);
            sum = static_cast<uint8_t>(sum + b);
        }
        // Known only after all seven bytes have been seen, hence the slot left free in front of
        // them.
        out[0] = lowBits;
        out += 8;
    }
    uint8_t b126 = source[126];
    uint8_t b127 = source[127];
    sum = static_cast<uint8_t>(sum + b126 + b127);
    *out++ = static_cast<uint8_t>(b126 >> 1);
    *out++ = static_cast<uint8_t>(b127 >> 1);
    *out = static_cast<uint8_t>((b126 & 1) | ((b127 & 1) << 1) | checkBits(sum));
}

// Decodes one 150-byte packet; returns an empty text when it is sound, else what is wrong.
std::string decodePacket(int number, const uint8_t* in, uint8_t* destination)
{
    // Done first, because the steps below rely on seven-bit values when they shift the bytes back.
    for (int n = 0; n < kPacketSize; ++n)
        if (in[n] & 0x80)
            return "byte " + std::to_string(n) + " of the packet has the high bit set";
    if (in[0] != number)
        return "packet number " + std::to_string(in[0]) + " where " + std::to_string(number)
               + " was due";
    if (in[1] != kPacketMarker1 || in[2] != kPacketMarker2)
        return "the packet does not begin with its number and 03 05";
    const uint8_t* group = in + 3;
    uint8_t sum = 0;
    for (int g = 0; g < kGroupCount; ++g, group += 8)
        for (int n = 0; n < 7; ++n) {
            // The reverse of the split: 0x40 with a low bit of 1 becomes 0x81 again.
            uint8_t b = static_cast<uint8_t>((group[1 + n] << 1) | ((group[0] >> n) & 1));
            destination[g * 7 + n] = b;
            sum = static_cast<uint8_t>(sum + b);
        }
    // The loop has moved group past all 18 groups, to byte 147 of the packet.
    const uint8_t* tail = group;
    uint8_t b126 = static_cast<uint8_t>((tail[0] << 1) | (tail[2] & 1));
    uint8_t b127 = static_cast<uint8_t>((tail[1] << 1) | ((tail[2] >> 1) & 1));
    destination[126] = b126;
    destination[127] = b127;
    sum = static_cast<uint8_t>(sum + b126 + b127);
    // The destination is already filled when this fails, so callers must pass a buffer they can
    // discard. The mask removes the two data bits that share the byte.
    if ((tail[2] & 0x7C) != checkBits(sum))
        return "the check byte does not match the packet's data";
    return {};
}

} // namespace

// Zero and negative modes give the single layout, matching the choice of repeats in
// encodeFirmwareStream.
int streamLengthFor(int speedMode)
{
    return speedMode > 0 ? kStreamLengthRepeated : kStreamLengthFast;
}

int encodeFirmwareStream(std::span<const uint8_t, kFirmwareImageSize> image, int speedMode,
                         std::span<uint8_t> out)
{
    const int length = streamLengthFor(speedMode);
    // A buffer that is too small gets nothing written, and 0 is returned.
    if (out.size() < static_cast<size_t>(length))
        return 0;
    const int repeats = speedMode > 0 ? 3 : 1;
    uint8_t* p = out.data();
    std::memcpy(p, kStreamHeader, kStreamHeaderSize);
    p += kStreamHeaderSize;
    for (int packet = 0; packet < kStreamPacketCount; ++packet) {
        encodePacket(packet, image.data() + packet * kPacketSourceBytes, p);
        // The copies are byte for byte the first packet, number included; the decoder insists on
        // that.
        for (int r = 1; r < repeats; ++r)
            std::memcpy(p + r * kPacketSize, p, kPacketSize);
        p += repeats * kPacketSize;
    }
    *p = kSysExEnd;
    return length;
}

std::vector<uint8_t> encodeFirmwareStream(std::span<const uint8_t, kFirmwareImageSize> image,
                                          int speedMode)
{
    // Sized for the same mode, so the size check in the encoder cannot fail here.
    std::vector<uint8_t> stream(static_cast<size_t>(streamLengthFor(speedMode)));
    encodeFirmwareStream(image, speedMode, stream);
    return stream;
}

// Leaves image untouched unless the whole stream passes, as the packets are decoded into a local
// array first.
StreamCheck decodeFirmwareStream(std::span<const uint8_t> stream,
                                 std::array<uint8_t, kFirmwareImageSize>& image)
{
    StreamCheck check;
    const size_t size = stream.size();
    if (size < static_cast<size_t>(kStreamHeaderSize)
        || !std::equal(stream.begin(), stream.begin() + kStreamHeaderSize, kStreamHeader)) {
        check.reason = "the stream does not begin with F0 00 21 0D 02";
        return check;
    }

    // The layout follows from the length; a stream of another length (cut short, or with
    // something missing) is read in the layout its first packets show, so that the packet
    // where it goes wrong can be named.
    if (size == static_cast<size_t>(kStreamLengthFast))
        check.repeats = 1;
    else if (size == static_cast<size_t>(kStreamLengthRepeated))
        check.repeats = 3;
    else {
        const size_t second = kStreamHeaderSize + kPacketSize;
        // With repeats, the second 150 bytes are packet 0 again; without them they begin with
        // number 1. A stream too short to tell is read as single.
        bool repeated = size >= second + 3 && stream[second] == 0 && stream[second + 1] == kPacketMarker1
                        && stream[second + 2] == kPacketMarker2;
        check.repeats = repeated ? 3 : 1;
    }

    std::array<uint8_t, kFirmwareImageSize> decoded{};
    std::array<uint8_t, kPacketSourceBytes> repeat{};
    size_t pos = kStreamHeaderSize;
    for (int packet = 0; packet < kStreamPacketCount; ++packet) {
        uint8_t* destination = decoded.data() + packet * kPacketSourceBytes;
        for (int r = 0; r < check.repeats; ++r) {
            std::string where = "packet " + std::to_string(packet)
                                + (check.repeats > 1 ? " (copy " + std::to_string(r + 1) + ")" : "")
                                + ": ";
            if (size < pos + kPacketSize) {
                check.badPacket = packet;
                check.reason = where + "the stream ends inside the packet";
                return check;
            }
            const uint8_t* in = stream.data() + pos;
            // Compares with the first copy, r packets back. An identical copy needs no decoding of
            // its own; a different one is decoded into the scratch buffer only to find a more
            // exact reason.
            if (r > 0 && !std::equal(in, in + kPacketSize, in - r * kPacketSize)) {
                // Say first what is wrong with the copy itself, if anything.
                std::string fault = decodePacket(packet, in, repeat.data());
                check.badPacket = packet;
                check.reason = where + (fault.empty() ? "differs from the first copy" : fault);
                return check;
            }
            if (r == 0) {
                std::string fault = decodePacket(packet, in, destination);
                if (!fault.empty()) {
                    check.badPacket = packet;
                    check.reason = where + fault;
                    return check;
                }
            }
            pos += kPacketSize;
        }
    }
    // pos now stands just behind the last packet, where exactly one byte, F7, must remain. The
    // three checks tell a missing, a wrong and a surplus ending apart.
    if (pos >= size) {
        check.reason = "the stream ends without F7";
        return check;
    }
    if (stream[pos] != kSysExEnd) {
        check.reason = "no F7 after the last packet";
        return check;
    }
    if (pos + 1 != size) {
        check.reason = "bytes after the closing F7";
        return check;
    }
    image = decoded;
    check.ok = true;
    return check;
}
