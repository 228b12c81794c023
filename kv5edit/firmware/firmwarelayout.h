#pragma once
// The firmware catalogue and the bytes of an image that the editor reads and writes.
// Header-only constant data: the stand-in firmware generator (tools/) lays out its images
// from it as well.
#include <cstdint>

inline constexpr int kFirmwareImageSize = 6144;
inline constexpr int kFirmwareTypeCount = 7;

// Offsets of the device settings in a 6144-byte image; each is one byte.
inline constexpr int kOffsetStartupProgram = 2;
inline constexpr int kOffsetMidiChannel = 3;
inline constexpr int kOffsetNoteLimitHigh = 6;
inline constexpr int kOffsetNoteLimitLow = 7;
inline constexpr int kOffsetPolyphony = 20;        // "Version 2.5"
inline constexpr int kOffsetDefaultTempo = 21;     // general firmware with a controller map
inline constexpr int kOffsetModulationStart = 54;  // speech firmware
inline constexpr int kOffsetPolyphony256 = 55;     // speech firmware

inline constexpr uint8_t kMidiChannelOmni = 255;

struct FirmwareCatalogueRow
{
    const char* displayName;
    const char* resourceName;
    bool hasDeviceSettings;
    bool hasModulationStart;
    bool hasPolyphony;
    int polyphonyOffset; // -1: none
    int tempoOffset;     // -1: none
};

// Row n is firmware type n.
inline constexpr FirmwareCatalogueRow kFirmwareCatalogue[kFirmwareTypeCount] = {
    {"Version 1.5", "IDR_FW_V15_BIN", false, false, false, -1, -1},
    {"Version 2.0", "IDR_FW_V20_BIN", true, false, false, -1, -1},
    {"Version 2.1rev1", "IDR_FW_V21_BIN", true, false, false, -1, kOffsetDefaultTempo},
    {"Version 2.5", "IDR_FW_V25_BIN", true, false, true, kOffsetPolyphony, kOffsetDefaultTempo},
    {"KV02.56", "IDR_FW_SP0256_BIN_REG", true, true, true, kOffsetPolyphony256, -1},
    {"KV02.56 (alternate)", "IDR_FW_SP0256_BIN_ALT", true, true, true, kOffsetPolyphony256, -1},
    {"re50.n80r", "IDR_FW_RESONATOR_BIN", true, false, false, -1, kOffsetDefaultTempo},
};

// Whether the firmware of a type speaks (the speech chip's firmware, types 4 and 5): the
// speech page's codes are allophones only there; other firmware plays them as notes.
[[nodiscard]] constexpr bool firmwareSpeaks(int type)
{
    return type == 4 || type == 5;
}

// Every stand-in image carries this text, so that the editor (and anyone looking at a dump)
// can tell it from the instrument's real firmware.
inline constexpr char kStandInMarker[] = "KV5EDIT STAND-IN FIRMWARE IMAGE - NOT FOR USE";
inline constexpr int kStandInMarkerOffset = 256;
