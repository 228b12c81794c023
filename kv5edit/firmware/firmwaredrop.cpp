/*
 * Tells an image from a ready stream by its size alone and puts the bytes in a new entry. An image
 * fills entry->image and still needs its stream built; a stream goes straight into entry->stream.
 * A failure leaves entry null and sets reason, so callers test entry first. Once an image's stream
 * is built, writeDroppedStream saves it beside the dropped file.
 */
#include "firmware/firmwaredrop.h"

#include "firmware/firmwarecatalogue.h"
#include "firmware/firmwarestream.h"

#include <algorithm>
#include <array>
#include <vector>

DroppedFirmware loadDroppedFile(const std::string& path)
{
    DroppedFirmware dropped;
    std::vector<uint8_t> bytes;
    // The extra byte keeps a longer file from matching 21606 bytes.
    FileResult read = readFileBytes(path, kStreamLengthRepeated + 1, bytes);
    if (!read.ok) {
        dropped.reason = "Cannot read " + path + ": " + read.error;
        return dropped;
    }
    auto entry = std::make_unique<FirmwareEntry>();
    entry->source = FirmwareSource::Dropped;
    entry->sourcePath = path;
    if (bytes.size() == static_cast<size_t>(kFirmwareImageSize)) {
        std::copy(bytes.begin(), bytes.end(), entry->image.begin());
        entry->imageSize = kFirmwareImageSize;
        dropped.isStandIn = isStandInImage(bytes);
    } else if (bytes.size() == static_cast<size_t>(kStreamLengthRepeated)) {
        // A damaged stream would be flashed as it is, so it is checked before it is offered.
        std::array<uint8_t, kFirmwareImageSize> image{};
        StreamCheck check = decodeFirmwareStream(bytes, image);
        if (!check.ok || check.repeats != 3) {
            dropped.reason = path + " is not a sound firmware stream: " + check.reason;
            return dropped;
        }
        std::copy(bytes.begin(), bytes.end(), entry->stream.begin());
        entry->streamLength = kStreamLengthRepeated;
        dropped.isStream = true;
        dropped.isStandIn = isStandInImage(image);
    } else {
        dropped.reason = path + " is neither a firmware image (6144 bytes) nor a firmware "
                                "stream (21606 bytes).";
        return dropped;
    }
    dropped.entry = std::move(entry);
    return dropped;
}

std::string droppedStreamPath(const std::string& droppedPath)
{
    return droppedPath + ".syx";
}

FileResult writeDroppedStream(const FirmwareEntry& entry, const std::string& droppedPath)
{
    // The clamp keeps the end inside the 32768-byte array; a length of 0 gives an empty vector.
    auto end = entry.stream.begin() + std::clamp(entry.streamLength, 0, FirmwareEntry::kStreamCapacity);
    return writeFileAtomically(droppedStreamPath(droppedPath),
                               std::vector<uint8_t>(entry.stream.begin(), end));
}
