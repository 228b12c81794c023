// kv5tool flash over a real JACK server, against the peer program that plays the instrument.
#include "common/fileio.h"
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarestream.h"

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

namespace {

// The peer program, spoken to line by line over its standard input and output.
class PeerProcess
{
public:
    bool start(const char* path)
    {
        int toPeer[2];
        int fromPeer[2];
        if (pipe(toPeer) != 0 || pipe(fromPeer) != 0)
            return false;
        mPid = fork();
        if (mPid == 0) {
            dup2(toPeer[0], STDIN_FILENO);
            dup2(fromPeer[1], STDOUT_FILENO);
            ::close(toPeer[1]);
            ::close(fromPeer[0]);
            execl(path, path, static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        mIn = fdopen(toPeer[1], "w");
        mOut = fdopen(fromPeer[0], "r");
        return mPid > 0 && readLine() == "ready";
    }

    ~PeerProcess()
    {
        if (mIn != nullptr) {
            std::fputs("quit\n", mIn);
            std::fclose(mIn);
        }
        if (mOut != nullptr)
            std::fclose(mOut);
        if (mPid > 0) {
            int status = 0;
            waitpid(mPid, &status, 0);
        }
    }

    std::string command(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), mIn);
        std::fflush(mIn);
        return readLine();
    }

    // What instrument port 1 received, one message each, as bytes.
    std::vector<std::vector<uint8_t>> received()
    {
        std::fputs("dump 1\n", mIn);
        std::fflush(mIn);
        std::vector<std::vector<uint8_t>> messages;
        for (std::string line = readLine(); line != "end" && !line.empty(); line = readLine()) {
            std::istringstream words(line.substr(line.find(' ') + 1));
            std::vector<uint8_t> bytes;
            unsigned int byte = 0;
            while (words >> std::hex >> byte)
                bytes.push_back(static_cast<uint8_t>(byte));
            messages.push_back(std::move(bytes));
        }
        return messages;
    }

private:
    std::string readLine()
    {
        std::string line;
        for (int c = std::fgetc(mOut); c != EOF && c != '\n'; c = std::fgetc(mOut))
            line += static_cast<char>(c);
        return line;
    }

    pid_t mPid = -1;
    FILE* mIn = nullptr;
    FILE* mOut = nullptr;
};

} // namespace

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
    const auto messages = peer.received();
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
