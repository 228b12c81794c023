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


// With and without the reset before the stream: every note ends first (controllers 120 and
// 123 on the instrument's channel), then after 100 ms the reset unless it is off, 500 ms
// later the stream, which the peer decodes back to the image; the reset and program 0 end it.
TEST(Kv5ToolFlashJackTest, ThePeerDecodesTheStreamBackToTheImage)
{
    const fs::path dir = fs::temp_directory_path() / ("kv5tool-flash-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<uint8_t> image(kFirmwareImageSize);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 29) ^ (i >> 5));
    const std::string imagePath = (dir / "image.bin").string();
    ASSERT_TRUE(writeFileAtomically(imagePath, image).ok);

    for (const bool noReset : {false, true}) {
        SCOPED_TRACE(noReset ? "--no-reset" : "with the reset");
        PeerProcess peer;
        ASSERT_TRUE(peer.start(KV5_MIDI_PEER));
        const auto [rate, period] = peer.rate();
        const std::string command = std::string(KV5TOOL_BINARY) + " flash " + imagePath
                                    + " --port kv5peer-instrument1 --mode fast --midi-api jack"
                                    + (noReset ? " --no-reset" : "") + " >"
                                    + (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
        const size_t count = noReset ? 5 : 6;
        // A cycle that the machine makes the server skip loses what crossed the wire in it:
        // when the server ran late and a message is missing, the update is made again (up
        // to three times in all).
        std::string got;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) {
                std::printf("updated again: the server ran late and the peer %s of %zu\n",
                            got.c_str(), count);
                peer.command("clear");
            }
            const uint64_t xruns = peer.xruns();
            const int status = std::system(command.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            std::vector<uint8_t> err;
            (void)readFileBytes((dir / "err.txt").string(), 1 << 20, err);
            EXPECT_EQ(WEXITSTATUS(status), 0) << std::string(err.begin(), err.end());
            got = peer.command("wait 1 " + std::to_string(count) + " 10000");
            if (got == "got " + std::to_string(count) || peer.xruns() == xruns) {
                break;
            }
        }
        EXPECT_EQ(got, "got " + std::to_string(count));
        const auto messages = peer.receivedBytes(1);
        const auto frames = peer.frames(1);
        ASSERT_EQ(messages.size(), count);
        ASSERT_EQ(frames.size(), count);
        EXPECT_EQ(messages[0], (std::vector<uint8_t>{0xB0, 120, 0}));
        EXPECT_EQ(messages[1], (std::vector<uint8_t>{0xB0, 123, 0}));
        const size_t stream = noReset ? 2 : 3;
        if (!noReset) {
            EXPECT_EQ(messages[2], std::vector<uint8_t>{0xFF});
        }
        EXPECT_EQ(messages[count - 2], std::vector<uint8_t>{0xFF});
        EXPECT_EQ(messages[count - 1], (std::vector<uint8_t>{0xC0, 0x00}));

        // The spacing, in the server's frames: the waits start when the notes-off are handed
        // over and end at a 20 ms tick; a message goes in the cycle after it was handed over,
        // and the dummy driver of a loaded machine may run a cycle or two late and catch up.
        const auto milliseconds = [rate = rate](uint64_t span) { return span * 1000 / rate; };
        const uint64_t slack = 2 * milliseconds(period) + 10;
        const uint64_t silenced = frames[0].first;
        EXPECT_EQ(frames[1].first, silenced);
        const uint64_t resetFrame = noReset ? silenced : frames[2].first;
        std::printf("notes-off to reset %llu ms, to the stream %llu ms\n",
                    static_cast<unsigned long long>(milliseconds(resetFrame - silenced)),
                    static_cast<unsigned long long>(milliseconds(frames[stream].first - resetFrame)));
        if (!noReset) {
            EXPECT_GE(milliseconds(resetFrame - silenced) + slack, 100u);
            EXPECT_LE(milliseconds(resetFrame - silenced), 100u + 20 + slack);
            EXPECT_GE(milliseconds(frames[stream].first - resetFrame) + slack, 500u);
        } else {
            EXPECT_GE(milliseconds(frames[stream].first - silenced) + slack, 100u);
        }

        EXPECT_EQ(messages[stream].size(), static_cast<size_t>(kStreamLengthFast));
        std::array<uint8_t, kFirmwareImageSize> decoded{};
        const StreamCheck check = decodeFirmwareStream(messages[stream], decoded);
        EXPECT_TRUE(check.ok) << check.reason;
        EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.end()), image);
    }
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
    // Notes-off (120, 123), the reset, the stream, the reset and program 0.
    EXPECT_EQ(peer.command("wait 1 6 10000"), "got 6");
    (void)std::system("jack_disconnect kv5peer-keys:out kv5peer-instrument1:in");
    fs::remove_all(dir);
}
