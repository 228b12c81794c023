#include "firmware/firmwarecatalogue.h"

#include "common/fileio.h"
#include "common/pathjoin.h"
#include "resources/standinimages.h"

#include <algorithm>
#include <cstring>

namespace {

std::span<const uint8_t> builtInStandIn(const char* resourceName)
{
    for (const StandInImage& image : standInImages())
        if (std::strcmp(image.resourceName, resourceName) == 0)
            return image.bytes;
    return {};
}

// type indexes the table unchecked, so it must be a row number from 0 to kFirmwareTypeCount - 1.
void setFlags(FirmwareEntry& entry, int type)
{
    const FirmwareCatalogueRow& row = kFirmwareCatalogue[type];
    entry.type = type;
    entry.hasDeviceSettings = row.hasDeviceSettings;
    entry.hasModulationStart = row.hasModulationStart;
    entry.hasPolyphony = row.hasPolyphony;
    entry.displayName = row.displayName;
}

// Reads the user's image of a row; false (with a note when the file exists) if it is not one.
bool readUserImage(const std::string& path, std::vector<uint8_t>& bytes,
                   std::vector<std::string>& notes)
{
    // A link that points nowhere is the user's too: it is told, not passed over.
    if (!existsAt(path))
        return false;
    // One byte more than an image is asked for, so a longer file cannot come out at exactly 6144
    // bytes and pass the check below.
    FileResult read = readFileBytes(path, kFirmwareImageSize + 1, bytes);
    if (!read.ok) {
        notes.push_back("Cannot read " + path + ": " + read.error);
        return false;
    }
    if (bytes.size() != static_cast<size_t>(kFirmwareImageSize)) {
        notes.push_back("Ignored " + path + ": a firmware image holds exactly 6144 bytes.");
        return false;
    }
    return true;
}

} // namespace

FirmwareCatalogue loadCatalogue(const std::string& firmwareFolder)
{
    return loadCatalogue(firmwareFolder, builtInStandIn);
}

FirmwareCatalogue loadCatalogue(const std::string& firmwareFolder, const StandInLookup& standIns)
{
    FirmwareCatalogue catalogue;
    for (int type = 0; type < kFirmwareTypeCount; ++type) {
        const FirmwareCatalogueRow& row = kFirmwareCatalogue[type];
        auto entry = std::make_unique<FirmwareEntry>();
        std::vector<uint8_t> user;
        std::string path;
        if (!firmwareFolder.empty())
            path = joinPath(firmwareFolder, std::string(row.resourceName) + ".bin");
        if (!path.empty() && readUserImage(path, user, catalogue.notes)) {
            std::copy(user.begin(), user.end(), entry->image.begin());
            // A stand-in copied into the folder is still a stand-in: the page must ask first.
            entry->source = isStandInImage(user) ? FirmwareSource::StandIn
                                                 : FirmwareSource::UserFile;
            entry->sourcePath = path;
        } else {
            std::span<const uint8_t> standIn = standIns ? standIns(row.resourceName)
                                                        : std::span<const uint8_t>{};
            // The new entry is dropped here, so a place in entries can differ from type: if only
            // row 2 has no image, row 3 stands at index 2 with type 3.
            if (standIn.size() != static_cast<size_t>(kFirmwareImageSize))
                continue;
            std::copy(standIn.begin(), standIn.end(), entry->image.begin());
            entry->source = FirmwareSource::StandIn;
        }
        entry->imageSize = kFirmwareImageSize;
        setFlags(*entry, type);
        catalogue.entries.push_back(std::move(entry));
    }
    return catalogue;
}

bool isStandInImage(std::span<const uint8_t> image)
{
    // The closing zero of the marker text is left out, as the image need not hold it.
    const size_t length = sizeof(kStandInMarker) - 1;
    auto marker = reinterpret_cast<const uint8_t*>(kStandInMarker);
    return std::search(image.begin(), image.end(), marker, marker + length) != image.end();
}
