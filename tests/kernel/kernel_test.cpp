// The editor and kv5tool against Linux's own ALSA sequencer: each case boots the rig's
// machine for its scenario (tests/kernel/scenarios) and judges what came back, mostly the
// bytes read at the virtual interface's raw device as an interface's wire. Each case prints
// its figures.
#include "kernel/rigcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <numeric>
#include <sys/wait.h>

namespace fs = std::filesystem;
using rig::Message;

namespace {

// Boots the machine for one scenario; dir receives what it handed back.
void boot(const std::string& scenario, fs::path& dir)
{
    dir = fs::path(KV5_RIG_RESULTS) / scenario;
    const std::string command = std::string("bash ") + KV5_RIG_SCRIPT + " run " + KV5_RIG_BUILD +
                                " " + scenario + " " + dir.string();
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the rig's machine did not run the scenario " << scenario << " (see " << dir << ")";
    const std::string log = rig::readText(dir / "scenario.log");
    std::cout << "---- scenario " << scenario << " ----\n" << log << "----\n";
    ASSERT_EQ(rig::readText(dir / "status"), "0\n")
        << "the scenario itself failed:\n" << log;
}

double ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

bool isNoteOn(const Message& m) { return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0; }
bool isNoteOff(const Message& m)
{
    return m.bytes.size() == 3 &&
           ((m.bytes[0] & 0xF0) == 0x80 || ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] == 0));
}
bool isController(const Message& m, uint8_t number)
{
    return m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == number;
}

// Keys still sounding at the end of the wire: note-ons without their note-off, unless an
// all-notes-off (controller 123) or all-sound-off (120) on their channel came after them.
std::vector<std::pair<int, int>> stuckNotes(const std::vector<Message>& messages)
{
    std::map<std::pair<int, int>, int> held;
    for (const Message& m : messages) {
        const int channel = m.bytes[0] & 0x0F;
        if (isNoteOn(m))
            ++held[{channel, m.bytes[1]}];
        else if (isNoteOff(m))
            held[{channel, m.bytes[1]}] = 0;
        else if (isController(m, 123) || isController(m, 120))
            for (auto& [key, count] : held)
                if (key.first == channel)
                    count = 0;
    }
    std::vector<std::pair<int, int>> out;
    for (const auto& [key, count] : held)
        if (count > 0)
            out.push_back(key);
    return out;
}

} // namespace

// Start-up and routing: the stored program at start, a keyboard's note and controller 73
// through to the instrument (73 becomes the instrument's 17), a program change, and at
// SIGTERM the notes ended before the editor exits.
TEST(KernelRig, StartUpAndRouting)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("routing", dir));
    const auto wire = rig::messagesOf(dir / "wire.cap");
    const auto sent = rig::sends(dir);
    const auto notes = rig::notes(dir);
    EXPECT_EQ(notes.at("EDITOR_EXIT"), "0");

    const Message* program = rig::find(wire, {0xC0, 0x05});
    EXPECT_NE(program, nullptr) << "no program change of the stored program";
    struct Expected
    {
        const char* label;
        std::vector<uint8_t> bytes;
    };
    const Expected routes[] = {
        {"note-on", {0x90, 0x3C, 0x64}},
        {"note-off", {0x80, 0x3C, 0x40}},
        {"cc73", {0xB0, 0x11, 0x2A}},
        {"program", {0xC0, 0x07}},
    };
    for (const Expected& route : routes) {
        ASSERT_TRUE(sent.count(route.label)) << route.label;
        const Message* m = rig::find(wire, route.bytes, sent.at(route.label));
        EXPECT_NE(m, nullptr) << route.label << ": " << rig::hex(route.bytes) << " not at the wire";
        if (m != nullptr)
            std::cout << "FIGURE " << route.label << " keyboard to wire: " << std::fixed
                      << std::setprecision(3) << ms(m->first - sent.at(route.label)) << " ms\n";
    }
    const Message* allOff = rig::find(wire, {0xB0, 0x7B, 0x00}, sent.at("program"));
    EXPECT_NE(allOff, nullptr) << "no all notes off at SIGTERM";
    EXPECT_TRUE(stuckNotes(wire).empty());
}
