#include "firmware/firmwarecatalogue.h"

#include "common/fileio.h"
#include "firmware/firmwarepatch.h"
#include "mapping/controllermap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

class FirmwareCatalogueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder,
        // which TearDown deletes whole.
        mDir = fs::temp_directory_path() / ("kv5-catalogue-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // A fatal assertion here ends only this helper, not the calling test, which would go on
    // without its file.
    void putUserFile(const char* resourceName, size_t size, uint8_t fill)
    {
        std::string path = (mDir / (std::string(resourceName) + ".bin")).string();
        ASSERT_TRUE(writeFileAtomically(path, std::vector<uint8_t>(size, fill)).ok);
    }

    fs::path mDir;
};

TEST_F(FirmwareCatalogueTest, StandInsFillEveryRowWithItsFlags)
{
    FirmwareCatalogue catalogue = loadCatalogue(mDir.string());
    ASSERT_EQ(catalogue.entries.size(), 7u);
    EXPECT_TRUE(catalogue.notes.empty());
    struct Flags { bool settings, modulation, polyphony; };
    // Indexed by type. Type 1 has device settings but neither of the optional bytes, and only
    // types 4 and 5 have all three flags.
    const Flags flags[7] = {{false, false, false}, {true, false, false}, {true, false, false},
                            {true, false, true},   {true, true, true},   {true, true, true},
                            {true, false, false}};
    for (int type = 0; type < 7; ++type) {
        const FirmwareEntry& entry = *catalogue.entries[static_cast<size_t>(type)];
        SCOPED_TRACE(type);
        EXPECT_EQ(entry.type, type);
        EXPECT_EQ(entry.imageSize, 6144);
        EXPECT_EQ(entry.source, FirmwareSource::StandIn);
        EXPECT_TRUE(isStandInImage(entry.image));
        EXPECT_STREQ(entry.displayName, kFirmwareCatalogue[type].displayName);
        EXPECT_EQ(entry.hasDeviceSettings, flags[type].settings);
        EXPECT_EQ(entry.hasModulationStart, flags[type].modulation);
        EXPECT_EQ(entry.hasPolyphony, flags[type].polyphony);
    }
}

// The files sit one byte either side of 6144 as well as exactly on it, so the size check has to be
// an equality, not a minimum or a maximum.
TEST_F(FirmwareCatalogueTest, UserImageReplacesItsStandInAndAWrongSizeIsLeftAside)
{
    putUserFile("IDR_FW_V25_BIN", 6144, 0x5A);
    putUserFile("IDR_FW_SP0256_BIN_REG", 6143, 0x5A);
    putUserFile("IDR_FW_RESONATOR_BIN", 6145, 0x5A);
    // A stand-in put into the folder stays marked as one.
    FirmwareCatalogue builtIn = loadCatalogue("");
    // This span points into the entry owned by builtIn, so that catalogue has to stay alive until
    // the bytes are written out.
    std::span<const uint8_t> standIn = builtIn.entries[0]->image;
    ASSERT_TRUE(writeFileAtomically((mDir / "IDR_FW_V15_BIN.bin").string(),
                                    std::vector<uint8_t>(standIn.begin(), standIn.end())).ok);
    FirmwareCatalogue catalogue = loadCatalogue(mDir.string());
    ASSERT_EQ(catalogue.entries.size(), 7u);

    const FirmwareEntry& user = *catalogue.entries[3];
    EXPECT_EQ(user.source, FirmwareSource::UserFile);
    EXPECT_EQ(user.sourcePath, (mDir / "IDR_FW_V25_BIN.bin").string());
    EXPECT_EQ(user.image[100], 0x5A);
    EXPECT_FALSE(isStandInImage(user.image));

    EXPECT_EQ(catalogue.entries[0]->source, FirmwareSource::StandIn);
    for (size_t type : {4u, 6u}) {
        EXPECT_EQ(catalogue.entries[type]->source, FirmwareSource::StandIn);
        EXPECT_TRUE(isStandInImage(catalogue.entries[type]->image));
    }
    // Notes come in row order, type 4 before type 6.
    ASSERT_EQ(catalogue.notes.size(), 2u);
    EXPECT_NE(catalogue.notes[0].find("IDR_FW_SP0256_BIN_REG.bin"), std::string::npos);
    EXPECT_NE(catalogue.notes[1].find("IDR_FW_RESONATOR_BIN.bin"), std::string::npos);
}

// An empty lookup result and one of 6000 bytes both drop their row. After that an entry's position
// no longer equals its type, so code must read entry->type.
TEST_F(FirmwareCatalogueTest, RowsWithoutAnImageAreSkippedAndLaterRowsKeepTheirType)
{
    std::vector<uint8_t> image(6144, 0x11), wrongSize(6000, 0x11);
    // The returned spans refer to the two local vectors, which must outlive the loadCatalogue
    // call.
    auto lookup = [&](const char* name) -> std::span<const uint8_t> {
        std::string n = name;
        if (n == "IDR_FW_V20_BIN")
            return {};
        if (n == "IDR_FW_V21_BIN")
            return wrongSize;
        return image;
    };
    putUserFile("IDR_FW_RESONATOR_BIN", 6144, 0x22);
    FirmwareCatalogue catalogue = loadCatalogue(mDir.string(), lookup);
    ASSERT_EQ(catalogue.entries.size(), 5u);
    std::vector<int> types;
    for (const auto& entry : catalogue.entries)
        types.push_back(entry->type);
    EXPECT_EQ(types, (std::vector<int>{0, 3, 4, 5, 6}));
    // Position 4 now holds type 6, and the user file wins over the image from the lookup.
    EXPECT_EQ(catalogue.entries[4]->source, FirmwareSource::UserFile);
}

TEST_F(FirmwareCatalogueTest, DeviceSettingsOfAStandIn)
{
    FirmwareCatalogue catalogue = loadCatalogue("");
    ControllerMap map;
    struct Case { int type; int channel; int program; int low; int high; int tempo; int modulation; int polyphony; int rows; };
    // Type 2 has no modulation start and reads as 0xFF, while type 4 has one and reads 46. The row
    // count shows the map family: 41 for types 2 and 3, 35 for type 4.
    const Case cases[] = {
        {2, 0, 0, 0, 127, 7, 0xFF, 0, 41},
        {3, 0, 0, 0, 127, 7, 0xFF, 0, 41},
        {4, 0, 0, 0, 127, 7, 46, 0, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DeviceSettings settings;
        // Preset to a nonzero value so that the expected 0 proves readDeviceSettings resets
        // polyphony, even for type 2, which has no such byte.
        settings.polyphony = 0x63;
        readDeviceSettings(*catalogue.entries[static_cast<size_t>(c.type)], settings, map);
        EXPECT_EQ(settings.midiChannel, c.channel);
        EXPECT_EQ(settings.startupProgram, c.program);
        EXPECT_EQ(settings.noteLimitLow, c.low);
        EXPECT_EQ(settings.noteLimitHigh, c.high);
        EXPECT_EQ(settings.defaultTempo, c.tempo);
        EXPECT_EQ(settings.modulationStart, c.modulation);
        EXPECT_EQ(settings.polyphony, c.polyphony);
        EXPECT_EQ(map.rowCount(), c.rows);
        EXPECT_STREQ(map.entryRow(7)->name, "Out Volume");
    }
}
