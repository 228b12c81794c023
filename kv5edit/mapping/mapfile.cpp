/*
 * Ties a firmware type to its map file type and moves a controller map between memory and disk.
 * Reading runs from the path through a size-limited read to mapFromBytes, which does the checks.
 * Failures come back as a result with a reason to show, so callers test ok before they use the
 * map.
 */
#include "mapping/mapfile.h"

#include "common/fileio.h"
#include "mapping/controllermap.h"

#include <cstdint>
#include <vector>

const MapFileType* mapFileTypeFor(int firmwareType)
{
    switch (firmwareType) {
    case 2:
    case 3:
    case 6:
        return &kKv5MapFileType;
    case 4:
    case 5:
        return &kKv256MapFileType;
    default:
        return nullptr;
    }
}

MapFileResult mapFromBytes(std::span<const uint8_t> bytes, ControllerMap& map)
{
    if (map.table() == nullptr)
        return {false, "The selected firmware has no controller map."};
    // The length is checked before the codes, so a file of 127 or 129 bytes is reported as no map
    // at all, not as one for other firmware.
    if (bytes.size() != static_cast<size_t>(ControllerMap::kEntryCount))
        return {false, "Not a controller map: a map file holds exactly 128 bytes."};
    if (!map.loadFromBytes(bytes))
        return {false, "The map does not fit the selected firmware: not every byte is one of "
                       "its function codes."};
    return {true, {}};
}

MapFileResult readMapFile(const std::string& path, ControllerMap& map)
{
    // Checked here as well as in mapFromBytes, so that without a table the file is not even
    // opened.
    if (map.table() == nullptr)
        return {false, "The selected firmware has no controller map."};
    // One byte more than a map, so that a longer file is told apart from a map.
    std::vector<uint8_t> bytes;
    FileResult read = readFileBytes(path, ControllerMap::kEntryCount + 1, bytes);
    if (!read.ok)
        return {false, "Cannot read " + path + ": " + read.error};
    return mapFromBytes(bytes, map);
}

MapFileResult writeMapFile(const std::string& path, const ControllerMap& map, WriteOptions options)
{
    if (map.table() == nullptr)
        return {false, "The selected firmware has no controller map."};
    std::array<uint8_t, ControllerMap::kEntryCount> bytes = map.bytes();
    FileResult written = writeFileAtomically(path, bytes, options);
    if (!written.ok)
        return {false, "Cannot write " + path + ": " + written.error};
    return {true, {}};
}
