#pragma once
// Map files: the 128 bytes of a controller map, no header. Which of the two file types applies
// follows from the selected firmware; both share the layout.
#include "common/fileio.h"

#include <cstdint>
#include <span>
#include <string>

class ControllerMap;

struct MapFileType
{
    const char* defaultExtension; // without the dot, as the file dialogs take it
    const char* filter;           // description and pattern, each followed by a vertical bar
};

inline constexpr MapFileType kKv5MapFileType{"kv5_map", "KV5 Map File(*.kv5_map)|*.kv5_map|"};
inline constexpr MapFileType kKv256MapFileType{"kv256_map",
                                               "KV256 Map File(*.kv256_map)|*.kv256_map|"};

// The map file type of a firmware type (0..6), or nullptr when that firmware has no map
// files (types 0 and 1, or no firmware: pass -1).
const MapFileType* mapFileTypeFor(int firmwareType);

struct MapFileResult
{
    bool ok = false;
    std::string reason; // why nothing changed, for a short notice; empty when ok
};

// Takes the map from the bytes of a file of exactly 128 bytes whose codes all belong to the
// map's table (or all do when raised by one). Anything else leaves the map as it was.
[[nodiscard]] MapFileResult mapFromBytes(std::span<const uint8_t> bytes, ControllerMap& map);
// The same, read from the file at path.
[[nodiscard]] MapFileResult readMapFile(const std::string& path, ControllerMap& map);

// Writes the 128 bytes of the map atomically; refused for a map without a table.
[[nodiscard]] MapFileResult writeMapFile(const std::string& path, const ControllerMap& map,
                                         WriteOptions options = {});
