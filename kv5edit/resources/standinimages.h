#pragma once
// The stand-in firmware images built into the editor (generated at build time by
// tools/fwstandin), one per catalogue row, named by the catalogue's resource names.
#include <cstdint>
#include <span>

struct StandInImage
{
    const char* resourceName;
    std::span<const uint8_t> bytes;
};

std::span<const StandInImage> standInImages();
