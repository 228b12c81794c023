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

// Another program drives the same port: kv5tool names it and refuses, unless --force.
TEST(Kv5ToolFlashJackTest, APortAnotherProgramSendsToIsRefusedUnlessForced)
{
    const fs::path dir = fs::temp_directory_path() / ("kv5tool-refuse-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<uint8_t> image(kFirmwareImageSize);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 31) ^ (i >> 4));
    const std::string imagePath = (dir / "image.bin").string();
    ASSERT_TRUE(writeFileAtomically(imagePath, image).ok);

    PeerProcess peer;
    ASSERT_TRUE(peer.start(KV5_MIDI_PEER));
    ASSERT_EQ(std::system("jack_connect kv5peer-keys:out kv5peer-instrument1:in"), 0);
    const auto flash = [&](const std::string& extra, std::string& err) {
        const std::string command = std::string(KV5TOOL_BINARY) + " flash " + imagePath
                                    + " --port kv5peer-instrument1 --mode fast --midi-api jack"
                                    + extra + " >/dev/null 2>" + (dir / "err.txt").string();
        const int status = std::system(command.c_str());
        std::vector<uint8_t> bytes;
        (void)readFileBytes((dir / "err.txt").string(), 1 << 20, bytes);
        err.assign(bytes.begin(), bytes.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string err;
    EXPECT_EQ(flash("", err), 1);
    EXPECT_NE(err.find("other programs also send to 'kv5peer-instrument1:in': "
                       "'kv5peer-keys:out'"),
              std::string::npos)
        << err;
    EXPECT_EQ(peer.command("wait 1 1 300"), "got 0");

    EXPECT_EQ(flash(" --force", err), 0) << err;
    EXPECT_EQ(peer.command("wait 1 4 10000"), "got 4");
    (void)std::system("jack_disconnect kv5peer-keys:out kv5peer-instrument1:in");
    fs::remove_all(dir);
}
