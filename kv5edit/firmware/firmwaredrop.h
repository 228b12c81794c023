#pragma once
// A firmware file dropped on the setup page: a 6144-byte image, sent as it is, or a ready
// stream of 21606 bytes ("normal"/"safe" layout), sent as it was read once it has been checked.
#include "common/fileio.h"
#include "firmware/firmwareentry.h"

#include <memory>
#include <string>

struct DroppedFirmware
{
    // A fresh drop entry (type 0, no flags), or null when the file is not taken. The page
    // makes it current only when the user agrees, so a refused drop changes nothing.
    std::unique_ptr<FirmwareEntry> entry;
    bool isStream = false;
    bool isStandIn = false; // the image (or the image inside the stream) is a stand-in
    std::string reason;     // why the file was not taken, for a short notice
};

DroppedFirmware loadDroppedFile(const std::string& path);

// The stream of a dropped image is also kept beside it: the dropped file's full name with
// ".syx" appended.
std::string droppedStreamPath(const std::string& droppedPath);
[[nodiscard]] FileResult writeDroppedStream(const FirmwareEntry& entry,
                                            const std::string& droppedPath);
