/*
 * Pins down the sound stream format by encoding known images, decoding them again and damaging
 * streams at chosen places. A stream is a 5-byte header, 48 packets of 150 bytes and a final F7,
 * with each packet sent once in fast mode and three times in a row otherwise. A packet holds its
 * number, two marker bytes, and 128 image bytes packed into 147 bytes below 0x80, the last of
 * which also carries check bits. The decoder either returns the whole image or leaves the output
 * alone and reports the first bad packet.
 */
#include "firmware/firmwarestream.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <vector>

namespace {

using Image = std::array<uint8_t, kFirmwareImageSize>;

Image randomImage(unsigned seed)
{
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same image on
    // every platform and failures can be repeated.
    std::mt19937 random(seed);
    Image image;
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(random());
    return image;
}

// No bounds are checked: from + count must not exceed the stream size, so callers assert the size
// first or rely on a known length.
std::vector<uint8_t> bytesAt(const std::vector<uint8_t>& stream, size_t from, size_t count)
{
    return std::vector<uint8_t>(stream.begin() + static_cast<long>(from),
                                stream.begin() + static_cast<long>(from + count));
}

} // namespace

TEST(FirmwareStreamTest, CountingImageGivesTheKnownFirstPacket)
{
    Image image;
    for (size_t n = 0; n < image.size(); ++n)
        image[n] = static_cast<uint8_t>(n % 128);
    std::vector<uint8_t> stream = encodeFirmwareStream(image, kSpeedFast);
    ASSERT_EQ(stream.size(), 7206u);
    EXPECT_EQ(bytesAt(stream, 0, 5), (std::vector<uint8_t>{0xF0, 0x00, 0x21, 0x0D, 0x02}));
    // Seven image bytes become eight: first their lowest bits, byte k in bit k, then each byte
    // shifted right by one. Bytes 0 to 6 give 0x2A, because 1, 3 and 5 are odd, followed by 0, 0,
    // 1, 1, 2, 2, 3.
    EXPECT_EQ(bytesAt(stream, 5, 11),
              (std::vector<uint8_t>{0x00, 0x03, 0x05, 0x2A, 0x00, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03}));
    // 128 is 18 groups of seven plus two bytes. The last two, 126 and 127, both shift to 0x3F, and
    // their low bits make 0x02 in the final byte. The check bits lie above those two, here adding
    // 0x40 to give 0x42.
    EXPECT_EQ(bytesAt(stream, 5 + 150 - 11, 11),
              (std::vector<uint8_t>{0x55, 0x3B, 0x3C, 0x3C, 0x3D, 0x3D, 0x3E, 0x3E, 0x3F, 0x3F, 0x42}));
    EXPECT_EQ(bytesAt(stream, 155, 3), (std::vector<uint8_t>{0x01, 0x03, 0x05}));
    EXPECT_EQ(stream.back(), 0xF7);
}

TEST(FirmwareStreamTest, AllOnesAndAllZeroPackets)
{
    Image image{};
    std::fill(image.begin(), image.begin() + 128, 0xFF);
    std::vector<uint8_t> stream = encodeFirmwareStream(image, kSpeedFast);
    std::vector<uint8_t> ones(144, 0x7F);
    // 18 full groups fill 144 bytes; the rest is two shifted bytes and their two low bits, with
    // check bits of zero.
    ones.insert(ones.end(), {0x7F, 0x7F, 0x03});
    EXPECT_EQ(bytesAt(stream, 8, 147), ones);
    // Packet 1 starts at 155, and its packed data follows three bytes later.
    std::vector<uint8_t> zeros(147, 0x00);
    EXPECT_EQ(bytesAt(stream, 158, 147), zeros);
}

TEST(FirmwareStreamTest, LengthsAndRepeatsPerSpeedMode)
{
    Image image = randomImage(1);
    struct Case { int mode; size_t length; };
    for (const Case c : {Case{kSpeedFast, 7206}, Case{kSpeedNormal, 21606}, Case{kSpeedSafe, 21606}}) {
        std::vector<uint8_t> stream = encodeFirmwareStream(image, c.mode);
        ASSERT_EQ(stream.size(), c.length);
        // Leaves out the F0 and F7 at the ends; inside a MIDI system exclusive message, data bytes
        // must keep the top bit clear.
        for (size_t n = 1; n + 1 < stream.size(); ++n)
            ASSERT_LT(stream[n], 0x80) << n;
        if (c.mode != kSpeedFast)
            for (size_t packet = 0; packet < 48; ++packet) {
                // The copies of a packet are adjacent, so packets start 450 bytes apart, not 7200
                // as they would if the whole stream were repeated.
                size_t first = 5 + packet * 450;
                EXPECT_EQ(bytesAt(stream, first + 150, 150), bytesAt(stream, first, 150));
                EXPECT_EQ(bytesAt(stream, first + 300, 150), bytesAt(stream, first, 150));
            }
    }
    // One byte less than the 21606 needed: the encoder returns 0 instead of a partial stream.
    std::array<uint8_t, 21605> tooSmall{};
    EXPECT_EQ(encodeFirmwareStream(image, kSpeedSafe, tooSmall), 0);
}

TEST(FirmwareStreamTest, DecodeGivesTheImageBackInEveryMode)
{
    for (int mode : {kSpeedFast, kSpeedNormal, kSpeedSafe})
        for (unsigned seed : {2u, 3u}) {
            Image image = randomImage(seed + static_cast<unsigned>(mode) * 10);
            Image back{};
            StreamCheck check = decodeFirmwareStream(encodeFirmwareStream(image, mode), back);
            ASSERT_TRUE(check.ok) << check.reason;
            EXPECT_EQ(check.repeats, mode == kSpeedFast ? 1 : 3);
            EXPECT_EQ(back, image);
        }
}

TEST(FirmwareStreamTest, DecodeNamesTheFirstBadPacket)
{
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case { const char* what; int mode; Edit edit; int badPacket; };
    // Offset of a byte within a given copy of a packet. In repeated mode, packet 20, copy 1, byte
    // 40 is 5 + (20 * 3 + 1) * 150 + 40 = 9195. The edits pass plain 0 for fast mode and 1 or 2
    // for the repeated ones.
    auto at = [](int mode, int packet, int copy, int byte) {
        int repeats = mode == kSpeedFast ? 1 : 3;
        return static_cast<size_t>(5 + (packet * repeats + copy) * 150 + byte);
    };
    // A bad packet of -1 marks damage to the framing, such as the header or F7, that belongs to no
    // packet. With packet 9 removed, packet 10 sits in its slot, so 9 is reported. Damaging all
    // three copies alike leaves them equal, so only the check bits can reveal it.
    const Case cases[] = {
        {"data bit flipped", kSpeedFast, [&](auto& s) { s[at(0, 7, 0, 20)] ^= 0x01; }, 7},
        {"check byte flipped", kSpeedFast, [&](auto& s) { s[at(0, 12, 0, 149)] ^= 0x04; }, 12},
        {"wrong packet number", kSpeedFast, [&](auto& s) { s[at(0, 3, 0, 0)] = 4; }, 3},
        {"wrong packet marker", kSpeedFast, [&](auto& s) { s[at(0, 5, 0, 2)] = 0x06; }, 5},
        {"high bit in a packet", kSpeedFast, [&](auto& s) { s[at(0, 47, 0, 60)] |= 0x80; }, 47},
        {"truncated", kSpeedFast, [&](auto& s) { s.resize(at(0, 30, 0, 75)); }, 30},
        {"truncated with F7", kSpeedFast,
         [&](auto& s) { s.resize(at(0, 30, 0, 75)); s.push_back(0xF7); }, 30},
        {"packet missing", kSpeedFast,
         [&](auto& s) { s.erase(s.begin() + static_cast<long>(at(0, 9, 0, 0)),
                                s.begin() + static_cast<long>(at(0, 10, 0, 0))); }, 9},
        {"second copy differs", kSpeedNormal, [&](auto& s) { s[at(1, 20, 1, 40)] ^= 0x01; }, 20},
        {"third copy bad checksum", kSpeedSafe, [&](auto& s) { s[at(2, 0, 2, 149)] ^= 0x08; }, 0},
        {"first copy bad, repeats agree", kSpeedSafe,
         [&](auto& s) { for (int c = 0; c < 3; ++c) s[at(2, 44, c, 10)] ^= 0x02; }, 44},
        {"truncated repeated", kSpeedNormal, [&](auto& s) { s.resize(at(1, 33, 2, 1)); }, 33},
        {"bad header", kSpeedFast, [&](auto& s) { s[3] = 0x0E; }, -1},
        {"missing F7", kSpeedFast, [&](auto& s) { s.pop_back(); }, -1},
        {"missing F7 repeated", kSpeedSafe, [&](auto& s) { s.pop_back(); }, -1},
        {"F7 replaced", kSpeedFast, [&](auto& s) { s.back() = 0x00; }, -1},
        {"bytes after F7", kSpeedFast, [&](auto& s) { s.push_back(0x00); }, -1},
        {"empty", kSpeedFast, [&](auto& s) { s.clear(); }, -1},
    };
    const Image image = randomImage(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> stream = encodeFirmwareStream(image, c.mode);
        c.edit(stream);
        Image back{};
        // A marker value that shows whether the decoder stored early packets before it met a later
        // bad one, as with packet 47.
        back.fill(0xAA);
        StreamCheck check = decodeFirmwareStream(stream, back);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.badPacket, c.badPacket) << check.reason;
        EXPECT_FALSE(check.reason.empty());
        if (c.badPacket >= 0) {
            EXPECT_NE(check.reason.find("packet " + std::to_string(c.badPacket)), std::string::npos)
                << check.reason;
        }
        EXPECT_EQ(back[0], 0xAA); // the image is untouched
    }
}
