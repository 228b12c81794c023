/*
 * Feeds files to loadDroppedFile and follows the resulting entry through building and saving its
 * stream. A drop is accepted either as a raw image or as a sound stream in the repeated format,
 * and otherwise yields no entry but a reason. An image entry can be built into streams of either
 * length and saved beside the source file, whereas a stream entry carries its bytes as read and
 * has no image.
 */
#include "firmware/firmwaredrop.h"

#include "firmware/firmwarecatalogue.h"
#include "firmware/firmwarepatch.h"
#include "firmware/firmwarestream.h"
#include "mapping/controllermap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

class FirmwareDropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() / ("kv5-drop-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
        for (size_t n = 0; n < mImage.size(); ++n)
            mImage[n] = static_cast<uint8_t>(n * 7);
    }
    void TearDown() override { fs::remove_all(mDir); }

    // A helper that returns a value cannot use the fatal ASSERT macros, so a failed write is only
    // recorded and the path is still returned.
    std::string file(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::string path = (mDir / name).string();
        EXPECT_TRUE(writeFileAtomically(path, bytes).ok);
        return path;
    }

    fs::path mDir;
    std::array<uint8_t, kFirmwareImageSize> mImage{};
};

TEST_F(FirmwareDropTest, ImagesAndSoundStreamsAreTakenEverythingElseNot)
{
    std::vector<uint8_t> image(mImage.begin(), mImage.end());
    std::vector<uint8_t> stream = encodeFirmwareStream(mImage, kSpeedSafe);
    std::vector<uint8_t> damaged = stream;
    // Skips the 5-byte header and 17 packets of three 150-byte copies, then flips one bit at byte
    // 40 of the first copy of packet 17: offset 5 + 7650 + 40 = 7695.
    damaged[5 + 450 * 17 + 40] ^= 0x01;
    struct Case { const char* what; std::vector<uint8_t> bytes; bool taken; bool isStream; };
    // The fast stream is refused although it is intact, because only the 21606-byte form with
    // repeats is accepted. The image plus one byte shows that a length near 6144 is not enough.
    const Case cases[] = {
        {"image", image, true, false},
        {"stream", stream, true, true},
        {"damaged stream", damaged, false, false},
        {"fast stream", encodeFirmwareStream(mImage, kSpeedFast), false, false},
        {"image plus one", std::vector<uint8_t>(6145, 0), false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DroppedFirmware dropped = loadDroppedFile(file("dropped.bin", c.bytes));
        // Must be fatal, since the entry is dereferenced below for the accepted cases.
        ASSERT_EQ(dropped.entry != nullptr, c.taken) << dropped.reason;
        EXPECT_EQ(dropped.reason.empty(), c.taken);
        if (!c.taken)
            continue;
        const FirmwareEntry& entry = *dropped.entry;
        EXPECT_EQ(dropped.isStream, c.isStream);
        // A dropped file gets type 0 with every capability flag off, which is what later keeps
        // buildStream from patching it.
        EXPECT_EQ(entry.type, 0);
        EXPECT_FALSE(entry.hasDeviceSettings || entry.hasModulationStart || entry.hasPolyphony);
        EXPECT_EQ(entry.source, FirmwareSource::Dropped);
        EXPECT_FALSE(dropped.isStandIn);
        if (c.isStream) {
            EXPECT_FALSE(entry.hasImage());
            EXPECT_EQ(entry.streamLength, 21606);
            EXPECT_TRUE(std::equal(stream.begin(), stream.end(), entry.stream.begin()));
        } else {
            EXPECT_TRUE(entry.hasImage());
            EXPECT_EQ(entry.image, mImage);
        }
    }
    DroppedFirmware missing = loadDroppedFile((mDir / "absent.bin").string());
    EXPECT_EQ(missing.entry, nullptr);
    EXPECT_NE(missing.reason.find("absent.bin"), std::string::npos);
}

TEST_F(FirmwareDropTest, DroppedImageIsSentUnchangedAndItsStreamKeptBesideIt)
{
    std::string path = file("my firmware.hex.bin", std::vector<uint8_t>(mImage.begin(), mImage.end()));
    DroppedFirmware dropped = loadDroppedFile(path);
    ASSERT_NE(dropped.entry, nullptr);

    // The page's settings and map are never patched into a dropped image.
    DeviceSettings settings;
    // The channel and a map of type 2 are set up so that there is something that could be patched
    // in by mistake.
    settings.midiChannel = kMidiChannelOmni;
    ControllerMap map;
    map.loadFromImage(2, mImage);
    for (int mode : {kSpeedFast, kSpeedNormal}) {
        ASSERT_TRUE(buildStream(dropped.entry.get(), mode, settings, map));
        EXPECT_EQ(dropped.entry->workingCopy, mImage);
        // Writes the stream held by the entry, so buildStream has to run first. The second pass
        // replaces the 7206-byte file with one of 21606 bytes.
        ASSERT_TRUE(writeDroppedStream(*dropped.entry, path).ok);
        // The suffix is appended to the full name, not swapped for the extension: "my
        // firmware.hex.bin.syx".
        std::string syx = path + ".syx";
        EXPECT_EQ(droppedStreamPath(path), syx);
        EXPECT_EQ(fs::file_size(syx), mode == kSpeedFast ? 7206u : 21606u);
    }
}

TEST_F(FirmwareDropTest, DroppedStandInIsRecognised)
{
    FirmwareCatalogue catalogue = loadCatalogue("");
    const auto& standIn = catalogue.entries[2]->image;
    DroppedFirmware image = loadDroppedFile(file("standin.bin", {standIn.begin(), standIn.end()}));
    EXPECT_TRUE(image.isStandIn);
    std::array<uint8_t, kFirmwareImageSize> copy = standIn;
    // The same image is recognised inside a stream too, where its bytes are packed into 7-bit form
    // and have to be decoded before they can be compared.
    DroppedFirmware stream = loadDroppedFile(file("standin.syx", encodeFirmwareStream(copy, kSpeedNormal)));
    ASSERT_NE(stream.entry, nullptr);
    EXPECT_TRUE(stream.isStandIn);
}
