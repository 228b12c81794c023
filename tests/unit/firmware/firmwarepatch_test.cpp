/*
 * Checks which bytes buildStream changes when it copies an entry's image to the working copy, and
 * that the encoded stream carries exactly that copy. The usual path is readDeviceSettings, which
 * loads settings and map from the entry, then an edit, then buildStream. That order matters
 * because reading overwrites both objects and ties the map to the entry's family. An entry without
 * an image is refused and keeps the stream it has.
 */
#include "firmware/firmwarepatch.h"

#include "firmware/firmwarestream.h"
#include "mapping/controllermap.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// An entry of the given type whose image differs from every value the test patches in.
std::unique_ptr<FirmwareEntry> entryOfType(int type)
{
    auto entry = std::make_unique<FirmwareEntry>();
    // The filler runs from 0xA0 to 0xA6, well away from patched settings such as 12, 33, 77, 99
    // and 104, so a patch that is missing or lands on the wrong byte shows up.
    for (size_t n = 0; n < entry->image.size(); ++n)
        entry->image[n] = static_cast<uint8_t>(0xA0 + n % 7);
    for (int n = 0; n < 128; ++n) {
        // The two map blocks get different values, so a block copied to the other family's offset
        // can be told apart.
        entry->image[static_cast<size_t>(kGeneralMapOffset + n)] = 0x24;
        entry->image[static_cast<size_t>(kSpeechMapOffset + n)] = 0x2B;
    }
    entry->imageSize = kFirmwareImageSize;
    entry->type = type;
    const FirmwareCatalogueRow& row = kFirmwareCatalogue[type];
    // The flags come from the catalogue row, as buildStream depends on them and on the type to
    // choose its patches.
    entry->hasDeviceSettings = row.hasDeviceSettings;
    entry->hasModulationStart = row.hasModulationStart;
    entry->hasPolyphony = row.hasPolyphony;
    return entry;
}

DeviceSettings editedSettings()
{
    DeviceSettings settings;
    settings.midiChannel = kMidiChannelOmni;
    settings.startupProgram = 33;
    settings.noteLimitLow = 12;
    settings.noteLimitHigh = 99;
    settings.modulationStart = 77;
    settings.defaultTempo = 2; // code 104
    settings.polyphony = 0x63;
    return settings;
}

} // namespace

TEST(FirmwarePatchTest, BuildStreamPatchesExactlyTheBytesOfTheType)
{
    using Patches = std::map<int, uint8_t>;
    // Offset to value: channel at 3 (omni is stored as 255), low note limit at 7, high limit at 6,
    // startup program at 2. These four are common to types 1 to 6.
    const Patches settingsBlock = {{3, 255}, {7, 12}, {6, 99}, {2, 33}};
    // Takes the base by value, so the shared block stays unchanged. Insert does not replace an
    // existing key, so the extra offsets must be new ones.
    auto with = [](Patches base, const Patches& more) {
        base.insert(more.begin(), more.end());
        return base;
    };
    struct Case { int type; Patches patches; int mapOffset; };
    // Tempo goes to offset 21 for types 2, 3 and 6 only. Polyphony sits at 20 for type 3 but at 55
    // for types 4 and 5, next to their modulation start at 54. A map offset of -1 means that no
    // map is written.
    const Case cases[] = {
        {0, {}, -1},
        {1, settingsBlock, -1},
        {2, with(settingsBlock, {{21, 104}}), kGeneralMapOffset},
        {3, with(settingsBlock, {{21, 104}, {20, 0x63}}), kGeneralMapOffset},
        {4, with(settingsBlock, {{54, 77}, {55, 0x63}}), kSpeechMapOffset},
        {5, with(settingsBlock, {{54, 77}, {55, 0x63}}), kSpeechMapOffset},
        {6, with(settingsBlock, {{21, 104}}), kGeneralMapOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto entry = entryOfType(c.type);
        DeviceSettings settings;
        ControllerMap map;
        readDeviceSettings(*entry, settings, map);
        // Replaces what was just read, so the call above serves to load the map; editing the
        // settings before it would lose the edits.
        settings = editedSettings();
        if (c.mapOffset >= 0) {
            ASSERT_TRUE(map.setEntryFromRow(9, 0)); // "Modulation Wheel"
        }

        ASSERT_TRUE(buildStream(entry.get(), kSpeedFast, settings, map));
        EXPECT_EQ(entry->workingCopySize, kFirmwareImageSize);
        Patches expected = c.patches;
        if (c.mapOffset >= 0)
            expected[c.mapOffset + 9] = static_cast<uint8_t>(map.rowAt(0)->code);
        // Walks the whole image, so a stray write anywhere fails, not just a wrong value at an
        // expected offset.
        for (int n = 0; n < kFirmwareImageSize; ++n) {
            auto patched = expected.find(n);
            uint8_t want = patched != expected.end() ? patched->second : entry->image[static_cast<size_t>(n)];
            ASSERT_EQ(entry->workingCopy[static_cast<size_t>(n)], want) << "byte " << n;
        }

        std::array<uint8_t, kFirmwareImageSize> sent{};
        ASSERT_EQ(entry->streamLength, kStreamLengthFast);
        // Only the first streamLength bytes belong to this stream; the fast one is shorter than
        // the buffer needed for a repeated one.
        StreamCheck check = decodeFirmwareStream(
            std::span<const uint8_t>(entry->stream.data(), static_cast<size_t>(entry->streamLength)), sent);
        ASSERT_TRUE(check.ok) << check.reason;
        EXPECT_EQ(sent, entry->workingCopy);
    }
}

TEST(FirmwarePatchTest, UnknownTempoIsShownAsDefaultAndWrittenBackAs64)
{
    auto entry = entryOfType(2);
    // 100 is no tempo code. It is read as position 7, whose code is 64, so even an unedited round
    // trip changes this byte.
    entry->image[kOffsetDefaultTempo] = 100;
    DeviceSettings settings;
    ControllerMap map;
    readDeviceSettings(*entry, settings, map);
    EXPECT_EQ(settings.defaultTempo, 7);
    ASSERT_TRUE(buildStream(entry.get(), kSpeedNormal, settings, map));
    EXPECT_EQ(entry->workingCopy[kOffsetDefaultTempo], 64);
    EXPECT_EQ(entry->streamLength, kStreamLengthRepeated);

    settings.defaultTempo = -1; // no selection
    // 127 is the valid code of position 0, so a 64 in the result must come from the missing
    // selection and not from the image.
    entry->image[kOffsetDefaultTempo] = 127;
    ASSERT_TRUE(buildStream(entry.get(), kSpeedSafe, settings, map));
    EXPECT_EQ(entry->workingCopy[kOffsetDefaultTempo], 64);
}

TEST(FirmwarePatchTest, MapOfTheOtherFamilyIsNotPatchedIn)
{
    auto speech = entryOfType(4);
    auto general = entryOfType(2);
    DeviceSettings settings;
    ControllerMap map;
    readDeviceSettings(*general, settings, map);
    ASSERT_TRUE(map.setEntryFromRow(0, 0));
    // Reloading replaces the map's contents and its family, so the edit made for the general entry
    // is gone.
    readDeviceSettings(*speech, settings, map); // the map now belongs to the speech family
    ASSERT_TRUE(buildStream(speech.get(), kSpeedFast, settings, map));
    ControllerMap generalMap;
    readDeviceSettings(*general, settings, generalMap);
    ASSERT_TRUE(generalMap.setEntryFromRow(0, 0));
    // A map of the wrong family does not make the build fail; the map step is skipped and the
    // entry's own map bytes stay.
    ASSERT_TRUE(buildStream(speech.get(), kSpeedFast, settings, generalMap));
    for (int n = 0; n < 128; ++n) {
        ASSERT_EQ(speech->workingCopy[static_cast<size_t>(kSpeechMapOffset + n)], 0x2B);
        ASSERT_EQ(speech->workingCopy[static_cast<size_t>(kGeneralMapOffset + n)], 0x24);
    }
}

TEST(FirmwarePatchTest, NothingIsBuiltWithoutAnEntryOrAnImage)
{
    DeviceSettings settings;
    ControllerMap map;
    EXPECT_FALSE(buildStream(nullptr, kSpeedFast, settings, map));

    // A dropped stream: the entry holds the stream as read and no image.
    FirmwareEntry dropped;
    dropped.stream.fill(0x42);
    dropped.streamLength = kStreamLengthRepeated;
    // The refusal must come before anything is written to the entry, as the stream here is its
    // only content and could not be rebuilt.
    EXPECT_FALSE(buildStream(&dropped, kSpeedFast, settings, map));
    EXPECT_EQ(dropped.streamLength, kStreamLengthRepeated);
    EXPECT_EQ(dropped.stream[0], 0x42);
}
