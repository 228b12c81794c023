/*
 * Checks the built-in firmware images against the firmware catalogue and the sound program's
 * parameter table. The first test walks images and catalogue side by side, comparing resource
 * name, size, marker and default settings. The second gathers the controllers that the parameter
 * table uses, loads the maps of types 2 to 6 and looks at which controllers have a function. Both
 * rely on the firmware type being the index into the image list.
 */
#include "firmware/firmwarelayout.h"
#include "mapping/controllermap.h"
#include "resources/standinimages.h"
#include "sound/kv5controllers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace {

// The marker is searched for as raw bytes without its terminating null, since an image is binary
// data and may hold null bytes before it.
bool hasMarker(std::span<const uint8_t> image)
{
    const char* marker = kStandInMarker;
    return std::search(image.begin(), image.end(), marker, marker + std::strlen(marker))
           != image.end();
}

} // namespace

TEST(StandInImagesTest, OnePerCatalogueRowWithMarkerAndSettings)
{
    std::span<const StandInImage> images = standInImages();
    ASSERT_EQ(images.size(), static_cast<size_t>(kFirmwareTypeCount));
    for (int type = 0; type < kFirmwareTypeCount; ++type) {
        SCOPED_TRACE(type);
        const StandInImage& image = images[static_cast<size_t>(type)];
        EXPECT_STREQ(image.resourceName, kFirmwareCatalogue[type].resourceName);
        ASSERT_EQ(image.bytes.size(), static_cast<size_t>(kFirmwareImageSize));
        EXPECT_TRUE(hasMarker(image.bytes));
        // Only types with device settings are checked here. The stored channel counts from 0, and
        // the limits 0 and 127 leave the whole note range open.
        if (kFirmwareCatalogue[type].hasDeviceSettings) {
            EXPECT_EQ(image.bytes[kOffsetMidiChannel], 0);
            EXPECT_EQ(image.bytes[kOffsetNoteLimitLow], 0);
            EXPECT_EQ(image.bytes[kOffsetNoteLimitHigh], 127);
        }
    }
}

TEST(StandInImagesTest, DefaultMapsHoldOnlyTheSoundProgramControllers)
{
    // Every controller the sound program is sent or read with has its function; the
    // modulation wheel and the "off" controllers are no part of a sound program.
    std::set<int> programControllers;
    for (const ParamInfo& info : paramTable()) {
        if (info.controller != kNoController)
            programControllers.insert(info.controller);
        for (uint8_t alternative : info.alsoOnInput())
            programControllers.insert(alternative);
    }
    struct Case { int controller; const char* function; };
    const Case cases[] = {{7, "Out Volume"}, {17, "ADSR Attack"}, {73, "ADSR Attack"},
                          {29, "Filter Link ADSR (on/off)"}, {65, "Portamento (on/off)"},
                          {126, "Monophonic On"}, {127, "Polyphonic On"}, {1, "-"},
                          {120, "-"}, {123, "-"}, {2, "-"}, {100, "-"}};
    for (int type : {2, 3, 4, 5, 6}) {
        SCOPED_TRACE(type);
        ControllerMap map;
        map.loadFromImage(type, standInImages()[static_cast<size_t>(type)].bytes);
        for (int n = 0; n < ControllerMap::kEntryCount; ++n) {
            ASSERT_NE(map.entryRow(n), nullptr) << "controller " << n;
            // The check goes both ways: a controller outside the set must show the unassigned
            // name, one inside it must not. Types 4 and 5 skip the second half because the speech
            // firmware lacks some of the functions.
            if (!programControllers.contains(n)) {
                EXPECT_STREQ(map.entryRow(n)->name, "-") << "controller " << n;
            } else if (type != 4 && type != 5) {
                EXPECT_STRNE(map.entryRow(n)->name, "-") << "controller " << n;
            }
        }
        if (type == 4 || type == 5)
            continue;
        for (const Case& c : cases)
            EXPECT_STREQ(map.entryRow(c.controller)->name, c.function) << c.controller;
    }
    // Functions the speech firmware lacks stay unassigned there.
    ControllerMap speech;
    speech.loadFromImage(4, standInImages()[4].bytes);
    EXPECT_STREQ(speech.entryRow(18)->name, "-"); // "Digital Filter Cutoff" in the general table
    EXPECT_STREQ(speech.entryRow(17)->name, "ADSR Attack");
    EXPECT_STREQ(speech.entryRow(1)->name, "-");
}
