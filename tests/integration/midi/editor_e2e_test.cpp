// The built editor over JACK, seen from the wire: the peer plays the instrument and a
// keyboard, the editor runs offscreen with a settings file that names the peer's ports.
#include "integration/midi/peerprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {


// The editor as a child process with its own config folder.
class EditorProcess
{
public:
    bool start(const fs::path& configHome, const std::vector<std::string>& arguments)
    {
        mPid = fork();
        if (mPid == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
            setenv("XDG_DATA_HOME", (configHome / "data").c_str(), 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(KV5_EDITOR));
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(KV5_EDITOR, argv.data());
            _exit(127);
        }
        return mPid > 0;
    }

    // Waits for the editor to end; its exit status, or -1 when it had to be killed.
    int waitForExit(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(mPid, &status, WNOHANG) == mPid) {
                mPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
        return -1;
    }

    void signal(int number) { kill(mPid, number); }

    ~EditorProcess()
    {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }

private:
    pid_t mPid = -1;
};

bool contains(const std::vector<std::string>& messages, const std::string& message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EditorEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mHome = fs::temp_directory_path() / ("kv5-e2e-" + std::to_string(getpid()));
        fs::remove_all(mHome);
        fs::create_directories(mHome / "Ornvek GmbH");
        ASSERT_TRUE(mPeer.start(KV5_MIDI_PEER));
    }
    void TearDown() override { fs::remove_all(mHome); }

    // The store as the editor keeps it: an INI file in the user's config folder.
    void writeSettings(const std::string& text)
    {
        std::ofstream(mHome / "Ornvek GmbH" / "KV5Edit.conf") << text;
    }
    fs::path settingsFile() const { return mHome / "Ornvek GmbH" / "KV5Edit.conf"; }

    // Whether message reaches instrument port within ten seconds.
    bool arrives(int port, const std::string& message)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (contains(mPeer.received(port), message))
                return true;
            mPeer.command("wait " + std::to_string(port) + " 100000 100");
        }
        return false;
    }

    fs::path mHome;
    PeerProcess mPeer;
};

TEST_F(EditorEndToEndTest, StartsPlaysAndEndsOnTheWireAsAUserWouldSeeIt)
{
    writeSettings("[LAST_IN_DEVICE1]\nNAME=kv5peer-keys:out\n"
                  "[LAST_OUT_DEVICE]\nNAME=kv5peer-instrument1:in\n"
                  "[LAST_OUT_DEVICE2]\nNAME=kv5peer-instrument2:in\n"
                  "[LAST_SETTINGS]\nPROGAM=5\nCHANNEL_OUT=0\nCHANNEL_OUT2=3\n");
    EditorProcess editor;
    ASSERT_TRUE(editor.start(mHome, {"--midi-api", "jack"}));

    // Start-up: the stored program is selected and the editor's MIDI clock runs.
    EXPECT_TRUE(arrives(1, "c0 05")) << "no program change of the stored program";
    EXPECT_TRUE(arrives(1, "f8")) << "no timing clock";
    EXPECT_TRUE(arrives(2, "c3 05")) << "output 2 plays on its own channel";

    // The keyboard's note is played on both outputs, each on its own channel.
    mPeer.command("clear");
    ASSERT_EQ(mPeer.command("send 90 3c 64"), "ok");
    EXPECT_TRUE(arrives(1, "90 3c 64"));
    EXPECT_TRUE(arrives(2, "93 3c 64"));

    // A sound controller is shown and passed on; a program change selects the program.
    ASSERT_EQ(mPeer.command("send b0 11 2a"), "ok");
    ASSERT_EQ(mPeer.command("send c0 07"), "ok");
    EXPECT_TRUE(arrives(1, "b0 11 2a"));
    EXPECT_TRUE(arrives(1, "c0 07"));

    // SIGTERM closes the editor like its close box: it silences the instrument and writes
    // its settings.
    mPeer.command("clear");
    editor.signal(SIGTERM);
    EXPECT_EQ(editor.waitForExit(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(arrives(1, "b0 7b 00")) << "no all notes off at the end";
    const std::string settings = readFile(settingsFile());
    EXPECT_NE(settings.find("PROGAM=7"), std::string::npos) << settings;
    EXPECT_NE(settings.find("NAME=kv5peer-instrument1:in"), std::string::npos) << settings;
    EXPECT_NE(settings.find("SONG_TEMPO=100"), std::string::npos) << settings;
}

// The editor starts before the instrument and the keyboard exist: when they come, it takes
// them by itself, both ways, and the instrument gets the program; they go and come again, and
// again they are taken; the settings still name them at the end.
TEST_F(EditorEndToEndTest, RememberedDevicesAreTakenWhenTheyCome)
{
    mPeer.stop();
    writeSettings("[LAST_IN_DEVICE1]\nNAME=kv5peer-keys:out\n"
                  "[LAST_OUT_DEVICE]\nNAME=kv5peer-instrument1:in\n"
                  "[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=0\n");
    EditorProcess editor;
    ASSERT_TRUE(editor.start(mHome, {"--midi-api", "jack"}));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the editor is up, alone
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(mPeer.start(KV5_MIDI_PEER));
        const auto came = std::chrono::steady_clock::now();
        EXPECT_TRUE(arrives(1, "c0 05")) << "round " << round << ": no program change";
        // An output that comes back by itself gets 2 s to settle before its program.
        EXPECT_LT(std::chrono::steady_clock::now() - came, std::chrono::seconds(4))
            << "round " << round;
        // The keyboard reaches the editor: its note comes back.
        for (int attempt = 0; attempt < 20 && !contains(mPeer.received(1), "90 3c 64"); ++attempt) {
            mPeer.command("send 90 3c 64");
            mPeer.command("wait 1 100000 100");
        }
        EXPECT_TRUE(contains(mPeer.received(1), "90 3c 64")) << "round " << round;
        mPeer.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    editor.signal(SIGTERM);
    EXPECT_EQ(editor.waitForExit(std::chrono::seconds(20)), 0);
    const std::string settings = readFile(settingsFile());
    EXPECT_NE(settings.find("NAME=kv5peer-instrument1:in"), std::string::npos) << settings;
    EXPECT_NE(settings.find("NAME=kv5peer-keys:out"), std::string::npos) << settings;
}

// A screenshot with MIDI on and the stored devices present sends the instrument nothing and
// leaves the settings file as it was, to the byte.
TEST_F(EditorEndToEndTest, AScreenshotChangesNothing)
{
    writeSettings("[LAST_IN_DEVICE1]\nNAME=kv5peer-keys:out\n"
                  "[LAST_OUT_DEVICE]\nNAME=kv5peer-instrument1:in\n"
                  "[LAST_SETTINGS]\nPROGAM=5\nMIDI_CLOCK=1\nLAST_TAB=2\n");
    const std::string before = readFile(settingsFile());
    const fs::path png = mHome / "settings.png";
    EditorProcess editor;
    ASSERT_TRUE(editor.start(mHome, {"--midi-api", "jack", "--screenshot", png.string(),
                                     "--tab", "1"}));
    EXPECT_EQ(editor.waitForExit(std::chrono::seconds(30)), 0);
    EXPECT_TRUE(fs::exists(png));
    mPeer.command("wait 1 1 500");
    EXPECT_TRUE(mPeer.received(1).empty()) << mPeer.received(1).front();
    EXPECT_EQ(readFile(settingsFile()), before);
}

TEST_F(EditorEndToEndTest, ScreenshotsOfEveryTab)
{
    for (int tab = 0; tab < 4; ++tab) {
        const fs::path png = mHome / ("tab" + std::to_string(tab) + ".png");
        EditorProcess editor;
        ASSERT_TRUE(editor.start(mHome, {"--midi-api", "jack", "--screenshot", png.string(),
                                         "--tab", std::to_string(tab)}));
        EXPECT_EQ(editor.waitForExit(std::chrono::seconds(30)), 0) << "tab " << tab;
        ASSERT_TRUE(fs::exists(png)) << "tab " << tab;
        EXPECT_GT(fs::file_size(png), 10000u) << "tab " << tab;
    }
}

} // namespace
