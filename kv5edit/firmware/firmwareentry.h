#pragma once
// One firmware the editor can send: the image, its patched working copy and the SysEx stream
// built from that copy.
#include "firmware/firmwarelayout.h"

#include <array>
#include <cstdint>
#include <string>

// Where an entry's image came from; the setup page shows it and asks before flashing a
// stand-in.
enum class FirmwareSource
{
    None,     // nothing loaded yet
    StandIn,  // the editor's built-in stand-in image (or a copy of one)
    UserFile, // a real image from the user's firmware folder
    Dropped,  // a file dropped on the setup page: an image, or a stream without an image
};

struct FirmwareEntry
{
    static constexpr int kStreamCapacity = 32768;

    std::array<uint8_t, kFirmwareImageSize> image{};
    int imageSize = 0; // kFirmwareImageSize once an image is loaded
    std::array<uint8_t, kFirmwareImageSize> workingCopy{};
    int workingCopySize = 0;
    std::array<uint8_t, kStreamCapacity> stream{};
    int streamLength = 0;

    int type = 0; // the catalogue row; 0 for a dropped file
    bool hasDeviceSettings = false;
    bool hasModulationStart = false;
    bool hasPolyphony = false;

    const char* displayName = "";
    FirmwareSource source = FirmwareSource::None;
    std::string sourcePath; // the file the image came from, for user and dropped files

    bool hasImage() const { return imageSize == kFirmwareImageSize; }
};
