#pragma once
// The firmware the editor offers: one entry per catalogue row whose image is at hand, the
// user's real image where there is one, else the built-in stand-in.
#include "firmware/firmwareentry.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct FirmwareCatalogue
{
    std::vector<std::unique_ptr<FirmwareEntry>> entries; // in catalogue order; type = row
    std::vector<std::string> notes; // user files that were not taken, and why
};

// The built-in image of a resource name; an empty span when there is none.
using StandInLookup = std::function<std::span<const uint8_t>(const char* resourceName)>;

// Builds the catalogue. A file "<resource name>.bin" of exactly 6144 bytes in firmwareFolder
// (empty: none) replaces the stand-in of its row; a file of another size or one that cannot
// be read is left aside with a note. A row with no image of the right size is skipped; later
// rows keep their own type.
FirmwareCatalogue loadCatalogue(const std::string& firmwareFolder);
FirmwareCatalogue loadCatalogue(const std::string& firmwareFolder, const StandInLookup& standIns);

// Whether an image carries the stand-in marker (a stand-in dropped on the page, for example).
bool isStandInImage(std::span<const uint8_t> image);
