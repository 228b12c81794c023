// kv5tool flash over a real JACK server, against the peer program that plays the instrument.
#include "common/fileio.h"
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarestream.h"
#include "integration/midi/peerprocess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;


TEST(Kv5ToolFlashJackTest, ThePeerDecodesTheStreamBackToTheImage)
{
    const fs::path dir = fs::temp_directory_path() / ("kv5tool-flash-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<uint8_t> image(kFirmwareImageSize);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 29) ^ (i >> 5));
    const std::string imagePath = (dir / "image.bin").string();
    ASSERT_TRUE(writeFileAtomically(imagePath, image).ok);

    PeerProcess peer;
    ASSERT_TRUE(peer.start(KV5_MIDI_PEER));
    const std::string command = std::string(KV5TOOL_BINARY) + " flash " + imagePath
                                + " --port kv5peer-instrument1 --mode fast --midi-api jack >"
                                + (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    std::vector<uint8_t> err;
    (void)readFileBytes((dir / "err.txt").string(), 1 << 20, err);
    EXPECT_EQ(WEXITSTATUS(status), 0) << std::string(err.begin(), err.end());

    // The reset, the stream, the reset at the end and program 0.
    EXPECT_EQ(peer.command("wait 1 4 10000"), "got 4");
    const auto messages = peer.receivedBytes(1);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], std::vector<uint8_t>{0xFF});
    EXPECT_EQ(messages[2], std::vector<uint8_t>{0xFF});
    EXPECT_EQ(messages[3], (std::vector<uint8_t>{0xC0, 0x00}));
    EXPECT_EQ(messages[1].size(), static_cast<size_t>(kStreamLengthFast));
    std::array<uint8_t, kFirmwareImageSize> decoded{};
    const StreamCheck check = decodeFirmwareStream(messages[1], decoded);
    EXPECT_TRUE(check.ok) << check.reason;
    EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.end()), image);
    fs::remove_all(dir);
}
