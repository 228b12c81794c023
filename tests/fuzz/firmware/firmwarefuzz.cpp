// A firmware file dropped on the setup page is the user's, and a stream it offers is flashed
// as it is: no input may crash the reader, a damaged stream must never be taken, a refusal
// must leave the image it was given untouched, and every stream the encoder makes must decode
// to the image it was made from (and back to the same bytes).
//
// Input: byte 0 picks what the rest is:
//   0  the bytes of a dropped file, as they are;
//   1  the bytes of a stream given to the decoder, as they are;
//   2  an image (the rest repeated to 6144 bytes), dropped as a file;
//   3+ an image made from the first bytes of the rest, encoded in speed mode (byte 0 % 3),
//      then changed by the edits that follow (three bytes each: position high, low, value),
//      decoded and dropped as a file.
#include "firmware/firmwaredrop.h"
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarestream.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Image = std::array<uint8_t, kFirmwareImageSize>;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const std::string& scratchPath()
{
    static const std::string path = "/tmp/kv5-fuzz-drop-" + std::to_string(getpid()) + ".bin";
    return path;
}

void writeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Image sentinelImage()
{
    Image image;
    for (size_t n = 0; n < image.size(); ++n)
        image[n] = static_cast<uint8_t>(n * 29 + 7);
    return image;
}

// Decodes the stream and checks what the decoder promises; returns whether it was sound.
bool decodeAndCheck(std::span<const uint8_t> stream, Image& image)
{
    const Image sentinel = sentinelImage();
    image = sentinel;
    const StreamCheck result = decodeFirmwareStream(stream, image);
    check(result.ok == result.reason.empty());
    if (!result.ok) {
        check(image == sentinel); // a refused stream writes nothing
        check(result.badPacket >= -1 && result.badPacket < kStreamPacketCount);
        return false;
    }
    check(result.repeats == 1 || result.repeats == 3);
    check(stream.size() == static_cast<size_t>(result.repeats == 1 ? kStreamLengthFast
                                                                    : kStreamLengthRepeated));
    // A sound stream is exactly what the encoder makes of its image.
    const std::vector<uint8_t> again = encodeFirmwareStream(image, result.repeats == 1 ? kSpeedFast
                                                                                       : kSpeedNormal);
    check(std::equal(again.begin(), again.end(), stream.begin(), stream.end()));
    return true;
}

// Drops the bytes as a file and checks the outcome against what the bytes are.
void dropAndCheck(std::span<const uint8_t> bytes)
{
    writeFile(scratchPath(), bytes);
    const DroppedFirmware dropped = loadDroppedFile(scratchPath());
    std::remove(scratchPath().c_str());
    check((dropped.entry != nullptr) == dropped.reason.empty());
    if (bytes.size() == static_cast<size_t>(kFirmwareImageSize)) {
        check(dropped.entry != nullptr && !dropped.isStream);
        check(dropped.entry->hasImage());
        check(std::equal(bytes.begin(), bytes.end(), dropped.entry->image.begin()));
        return;
    }
    Image image;
    const bool soundStream = bytes.size() == static_cast<size_t>(kStreamLengthRepeated)
                             && decodeAndCheck(bytes, image);
    check((dropped.entry != nullptr) == soundStream);
    if (soundStream) {
        check(dropped.isStream && !dropped.entry->hasImage());
        check(dropped.entry->streamLength == kStreamLengthRepeated);
        check(std::equal(bytes.begin(), bytes.end(), dropped.entry->stream.begin()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0]) {
    case 0:
        dropAndCheck(rest);
        return 0;
    case 1: {
        Image image;
        (void)decodeAndCheck(rest, image);
        return 0;
    }
    case 2: {
        Image image{};
        if (!rest.empty())
            for (size_t n = 0; n < image.size(); ++n)
                image[n] = rest[n % rest.size()];
        dropAndCheck(image);
        return 0;
    }
    default:
        break;
    }

    // An image from up to 64 bytes of the input, repeated; then the edits.
    const size_t seedLength = std::min<size_t>(rest.size(), 64);
    Image image{};
    if (seedLength > 0)
        for (size_t n = 0; n < image.size(); ++n)
            image[n] = static_cast<uint8_t>(rest[n % seedLength] + n / seedLength);
    const int speedMode = data[0] % 3;
    std::vector<uint8_t> stream = encodeFirmwareStream(image, speedMode);
    check(stream.size() == static_cast<size_t>(streamLengthFor(speedMode)));

    // The encoder's bounded form: refuses a short buffer without touching it, else the same.
    std::vector<uint8_t> shortBuffer(stream.size() - 1, 0xAA);
    check(encodeFirmwareStream(image, speedMode, shortBuffer) == 0);
    check(std::all_of(shortBuffer.begin(), shortBuffer.end(), [](uint8_t b) { return b == 0xAA; }));

    Image decoded;
    check(decodeAndCheck(stream, decoded) && decoded == image);

    const std::span<const uint8_t> edits = rest.subspan(seedLength);
    bool changed = false;
    for (size_t n = 0; n + 3 <= edits.size(); n += 3) {
        const size_t position = (static_cast<size_t>(edits[n]) << 8 | edits[n + 1]) % (stream.size() + 1);
        if (position == stream.size()) {
            stream.push_back(edits[n + 2]); // something after the end
            changed = true;
        } else {
            changed |= stream[position] != edits[n + 2];
            stream[position] = edits[n + 2];
        }
    }
    if (edits.size() % 3 == 1 && !stream.empty())
        stream.resize(stream.size() - 1 - edits.back() % 16); // cut short
    // Whatever the edits did, a stream that still decodes is the encoding of what it gave.
    if (decodeAndCheck(stream, decoded) && !changed && stream.size() == static_cast<size_t>(streamLengthFor(speedMode)))
        check(decoded == image);
    if (speedMode != kSpeedFast || data[0] % 2 == 0)
        dropAndCheck(stream);
    return 0;
}
