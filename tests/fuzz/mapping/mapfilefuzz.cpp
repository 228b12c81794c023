// A map file is the user's: whatever its bytes, taking it must not crash, a refused map must
// leave the map as it was, and an accepted one must hold only codes of the firmware's table
// and come back the same through the file and the image.
//
// Input: byte 0 picks the firmware type (-1..6), the rest is the map file.
#include "mapping/controllermap.h"
#include "mapping/mapfile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string& scratchPath()
{
    static const std::string path = "/tmp/kv5-fuzz-map-" + std::to_string(getpid()) + ".kv5_map";
    return path;
}

void writeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::array<int32_t, ControllerMap::kEntryCount> entries(const ControllerMap& map)
{
    std::array<int32_t, ControllerMap::kEntryCount> result{};
    for (int n = 0; n < ControllerMap::kEntryCount; ++n)
        result[static_cast<size_t>(n)] = map.entry(n);
    return result;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A map of the firmware type with every entry set from the table's rows, so that a refusal
// has something to leave unchanged.
ControllerMap startingMap(int firmwareType)
{
    ControllerMap map;
    map.loadFromImage(firmwareType, {});
    if (map.rowAt(0) != nullptr)
        for (int n = 0; n < ControllerMap::kEntryCount; ++n)
            (void)map.setEntryFromRow(n, n % map.rowCount());
    return map;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int firmwareType = static_cast<int>(data[0] % 8) - 1;
    const std::span<const uint8_t> file(data + 1, size - 1);

    // The bytes as the mapping page takes them.
    ControllerMap fromBytes = startingMap(firmwareType);
    const auto before = entries(fromBytes);
    const bool taken = fromBytes.loadFromBytes(file);
    if (!taken) {
        check(entries(fromBytes) == before);
    } else {
        check(fromBytes.table() != nullptr && file.size() == ControllerMap::kEntryCount);
        for (int n = 0; n < ControllerMap::kEntryCount; ++n)
            check(fromBytes.entryRow(n) != nullptr);
        // What the map writes reads back as the same map.
        ControllerMap again = startingMap(firmwareType);
        check(again.loadFromBytes(fromBytes.bytes()) && entries(again) == entries(fromBytes));
        // Into an image of the family and out again.
        std::vector<uint8_t> image(6144, 0);
        check(fromBytes.writeToImage(firmwareType, image));
        ControllerMap fromImage;
        fromImage.loadFromImage(firmwareType, image);
        check(entries(fromImage) == entries(fromBytes));
    }
    // The list lines are cut to their buffer and always terminated.
    for (int n = 0; n < ControllerMap::kEntryCount; n += 37) {
        std::array<char, ControllerMap::kEntryTextSize> text;
        text.fill('\x7f');
        (void)fromBytes.entryText(n, text);
        check(std::memchr(text.data(), '\0', text.size()) != nullptr);
    }

    // The same bytes as a file: the file reader must agree with the byte reader. Files near a
    // map's size go through the disk; others cannot be maps.
    if (file.size() >= ControllerMap::kEntryCount - 2 && file.size() <= ControllerMap::kEntryCount + 2) {
        writeFile(scratchPath(), file);
        ControllerMap fromFile = startingMap(firmwareType);
        const MapFileResult read = readMapFile(scratchPath(), fromFile);
        check(read.ok == taken);
        check(read.ok == read.reason.empty());
        check(entries(fromFile) == (taken ? entries(fromBytes) : before));
        if (read.ok) {
            check(writeMapFile(scratchPath(), fromFile).ok);
            ControllerMap reread = startingMap(firmwareType);
            check(readMapFile(scratchPath(), reread).ok && entries(reread) == entries(fromFile));
        }
        std::remove(scratchPath().c_str());
    }
    return 0;
}
