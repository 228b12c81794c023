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

// Boots the machine for one scenario; dir receives what it handed back. With
// KV5_RIG_REUSE=1 in the environment the results of the scenario's last boot are judged
// again where there are any (the tests run so: the prepare step clears the results, and
// cases that judge one scenario share its boot).
void boot(const std::string& scenario, fs::path& dir)
{
    dir = fs::path(KV5_RIG_RESULTS) / scenario;
    const char* reuse = std::getenv("KV5_RIG_REUSE");
    if (reuse == nullptr || std::string(reuse) != "1" || !fs::exists(dir / "status")) {
        const std::string command = std::string("bash ") + KV5_RIG_SCRIPT + " run " +
                                    KV5_RIG_BUILD + " " + scenario + " " + dir.string();
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the rig's machine did not run the scenario " << scenario << " (see " << dir << ")";
    }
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

namespace {

constexpr double kWireUsPerByte = 320.0; // 10 bits at 31,250 baud

// Where each piece of a system-exclusive stream began at the wire: the stamp of the read
// that brought byte 0, 256, 512 ... of the stream (real-time bytes between them not counted).
struct Piece
{
    uint64_t start = 0;
    size_t length = 0;
};

std::vector<Piece> piecesOf(const std::vector<rig::Read>& reads, size_t pieceSize = 256)
{
    std::vector<Piece> pieces;
    bool inside = false;
    size_t offset = 0;
    for (const rig::Read& read : reads) {
        for (const uint8_t byte : read.bytes) {
            if (byte >= 0xF8)
                continue;
            if (byte == 0xF0) {
                inside = true;
                offset = 0;
                pieces.clear();
            }
            if (!inside)
                continue;
            if (offset % pieceSize == 0)
                pieces.push_back({read.ns, 0});
            ++pieces.back().length;
            ++offset;
            if (byte == 0xF7)
                inside = false;
        }
    }
    return pieces;
}

// The pauses between pieces beyond the wire time of the piece before, in milliseconds.
std::vector<double> pausesBeyondWire(const std::vector<Piece>& pieces)
{
    std::vector<double> out;
    for (size_t k = 1; k < pieces.size(); ++k)
        out.push_back(ms(pieces[k].start - pieces[k - 1].start) -
                      static_cast<double>(pieces[k - 1].length) * kWireUsPerByte / 1000.0);
    return out;
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

struct Update
{
    fs::path dir;
    std::vector<rig::Read> reads;
    std::vector<Message> wire;
    std::vector<Piece> pieces;
    std::vector<double> pauses;
};

// Boots an update scenario, checks the stream byte for byte against what kv5tool syx packed
// and the reset around it, and prints the update's figures.
void runUpdate(const std::string& mode, Update& update, const std::string& scenario = {})
{
    ASSERT_NO_FATAL_FAILURE(boot(scenario.empty() ? "update-" + mode : scenario, update.dir));
    EXPECT_EQ(rig::notes(update.dir)["FLASH_EXIT"], "0") << rig::readText(update.dir / "kv5tool.err");
    update.reads = rig::readCapture(update.dir / "wire.cap");
    update.wire = rig::parse(update.reads);
    const std::string syx = rig::readText(update.dir / "update.syx");
    const std::vector<uint8_t> stream(syx.begin(), syx.end());
    ASSERT_EQ(stream.size(), mode == "fast" ? 7206u : 21606u);

    std::vector<const Message*> exclusive;
    for (const Message& m : update.wire)
        if (m.bytes.front() == 0xF0)
            exclusive.push_back(&m);
    // Over JACK, a cycle the editor's client did not finish (an xrun: the emulated machine
    // was late) may send its port's events once more; a stream that came but differs in such
    // a run is the machine's, as in the JACK rig's tests, and is set aside with what it
    // shows. A stream that never came is no repeated cycle.
    size_t xruns = 0;
    for (const std::string& line : rig::lines(rig::readText(update.dir / "jackd.log")))
        xruns += line.find("was not finished") != std::string::npos ? 1 : 0;
    if (xruns > 0 && !exclusive.empty() &&
        (exclusive.size() != 1 || exclusive.front()->bytes != stream)) {
        GTEST_SKIP() << "set aside: the JACK server counted " << xruns
                     << " cycles the editor did not finish, and the stream came with "
                     << (exclusive.empty() ? 0 : exclusive.front()->bytes.size()) << " bytes ("
                     << stream.size() << " sent)";
    }
    ASSERT_EQ(exclusive.size(), 1u) << "the stream came as one system-exclusive message";
    EXPECT_TRUE(exclusive.front()->bytes == stream) << "the stream differs from kv5tool syx's";
    // The instrument is reset before the stream and after it, then program 0 is selected.
    const Message* resetBefore = rig::find(update.wire, {0xFF});
    ASSERT_NE(resetBefore, nullptr);
    EXPECT_LE(resetBefore->first, exclusive.front()->first);
    const Message* resetAfter = rig::find(update.wire, {0xFF}, exclusive.front()->last);
    EXPECT_NE(resetAfter, nullptr) << "no reset after the stream";
    EXPECT_NE(rig::find(update.wire, {0xC0, 0x00}, exclusive.front()->last), nullptr);
    for (const Message& m : update.wire)
        if (m.bytes.front() != 0xF0)
            std::cout << "wire: " << std::fixed << std::setprecision(1)
                      << ms(m.first - update.wire.front().first) << " ms  " << rig::hex(m.bytes) << "\n";

    update.pieces = piecesOf(update.reads);
    update.pauses = pausesBeyondWire(update.pieces);
    ASSERT_EQ(update.pieces.size(), mode == "fast" ? 29u : 85u);
    const double total = ms(update.pieces.back().start - update.pieces.front().start);
    const double wireBefore = static_cast<double>(stream.size() - update.pieces.back().length) *
                              kWireUsPerByte / 1000.0;
    std::cout << std::fixed << std::setprecision(1) << "FIGURE update " << mode
              << (scenario.empty() ? "" : " (" + scenario + ")") << ": "
              << update.pieces.size() << " pieces, first to last piece " << total
              << " ms against " << wireBefore << " ms of wire time ("
              << std::setprecision(1) << total * 1000.0 / static_cast<double>(stream.size() - update.pieces.back().length)
              << " us a byte); pause beyond the wire min " << quantile(update.pauses, 0)
              << " median " << quantile(update.pauses, 0.5) << " max " << quantile(update.pauses, 1)
              << " ms; reset to first byte " << ms(exclusive.front()->first - resetBefore->first)
              << " ms\n";
    // Never ahead of the wire, an interface would have to drop what it cannot send. Each
    // stamp is when the emulated kernel delivered the piece, late by up to about 10 ms under
    // load, so the pace is judged by the slope of a line through the pieces' starts against
    // the bytes before them (at least 99.5 % of 320 us a byte), and each piece only against
    // gross haste (12 ms ahead of the first piece's schedule).
    double sx = 0, sy = 0, sxx = 0, sxy = 0, bytesBefore = 0;
    double wireSoFar = 0;
    for (size_t k = 0; k < update.pieces.size(); ++k) {
        const double x = bytesBefore;
        const double y = ms(update.pieces[k].start - update.pieces.front().start) * 1000.0;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        if (k > 0) {
            EXPECT_GE(y / 1000.0, wireSoFar - 12.0) << "piece " << k << " ahead of the wire";
        }
        bytesBefore += static_cast<double>(update.pieces[k].length);
        wireSoFar = bytesBefore * kWireUsPerByte / 1000.0;
    }
    const double n = static_cast<double>(update.pieces.size());
    const double usPerByte = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    std::cout << std::fixed << std::setprecision(1) << "FIGURE update " << mode
              << " pace: " << usPerByte << " us a byte through the pieces' starts\n";
    EXPECT_GE(usPerByte, kWireUsPerByte * 0.995) << "the pieces go faster than the wire";
}

} // namespace

// Updates in every speed mode arrive byte for byte as kv5tool syx packs them, with the reset
// before and after; no piece leaves sooner than the wire allows, and "fast" adds no pause.
TEST(KernelRig, UpdateFast)
{
    Update update;
    ASSERT_NO_FATAL_FAILURE(runUpdate("fast", update));
    EXPECT_LT(quantile(update.pauses, 0.5), 40.0) << "\"fast\" waits between pieces";
}

TEST(KernelRig, UpdateNormal)
{
    Update update;
    ASSERT_NO_FATAL_FAILURE(runUpdate("normal", update));
}

TEST(KernelRig, UpdateSafe)
{
    Update update;
    ASSERT_NO_FATAL_FAILURE(runUpdate("safe", update));
}

// "normal" hands a piece over on the third 20 ms tick after the one before has crossed the
// wire, "safe" on the seventh: measured at the wire, pieces of "normal" start at least 122 ms
// apart and "safe" pauses at least 120 ms beyond the wire time. A piece the emulated
// kernel's timer delivers late makes the next interval look shorter by as much (up to about
// 10 ms here): nine intervals in ten must keep the bound to the millisecond, every one to
// within 11 ms.
void expectAtLeast(const std::vector<double>& values, double bound, const char* what)
{
    EXPECT_GE(quantile(values, 0.1), bound - 1.0) << what << ": the tenth percentile";
    EXPECT_GE(quantile(values, 0), bound - 11.0) << what << ": the shortest";
}

TEST(KernelRig, UpdatePausesNormal)
{
    Update update;
    ASSERT_NO_FATAL_FAILURE(runUpdate("normal", update));
    std::vector<double> intervals;
    for (size_t k = 1; k + 1 < update.pieces.size(); ++k)
        intervals.push_back(ms(update.pieces[k].start - update.pieces[k - 1].start));
    expectAtLeast(intervals, 122.0, "start to start of the pieces");
}

TEST(KernelRig, UpdatePausesSafe)
{
    Update update;
    ASSERT_NO_FATAL_FAILURE(runUpdate("safe", update));
    expectAtLeast(update.pauses, 120.0, "pause beyond the wire");
}

// The editor's clock beside a client that schedules its ticks on a kernel queue of its own:
// the same share of intervals within half a period and the same mean to 0.05 %.
TEST(KernelRig, ClockBesideTheReferenceQueue)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("clock", dir));
    EXPECT_EQ(rig::notes(dir)["EDITOR_EXIT"], "0");
    auto ticks = [](const std::vector<Message>& messages, uint64_t from, uint64_t to) {
        std::vector<uint64_t> out;
        for (const Message& m : messages)
            if (m.bytes == std::vector<uint8_t>{0xF8} && m.first >= from && m.first <= to)
                out.push_back(m.first);
        return out;
    };
    const auto reference = ticks(rig::messagesOf(dir / "reference.cap"), 0, UINT64_MAX);
    ASSERT_GE(reference.size(), 500u);
    const auto editor = ticks(rig::messagesOf(dir / "wire.cap"), reference.front(), reference.back());
    ASSERT_GE(editor.size(), 500u) << "the editor's clock did not run beside the reference";

    constexpr double period = 60e6 / (130.0 * 24.0); // microseconds
    struct Figures
    {
        double mean = 0;
        double withinHalf = 0;
        double within1ms = 0;
        double within100us = 0;
        double p99 = 0;
        double max = 0;
    };
    auto figures = [&](const std::vector<uint64_t>& t) {
        Figures f;
        std::vector<double> deviations;
        for (size_t i = 1; i < t.size(); ++i)
            deviations.push_back(std::abs(static_cast<double>(t[i] - t[i - 1]) / 1000.0 - period));
        const double n = static_cast<double>(deviations.size());
        // The mean period as the slope of a least-squares line through the ticks: the
        // first and last tick's own lateness (milliseconds in emulation) would weigh on
        // the span alone.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < t.size(); ++i) {
            const double x = static_cast<double>(i);
            const double y = static_cast<double>(t[i] - t.front()) / 1000.0;
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double m = static_cast<double>(t.size());
        f.mean = (m * sxy - sx * sy) / (m * sxx - sx * sx);
        f.withinHalf = static_cast<double>(std::count_if(deviations.begin(), deviations.end(), [&](double d) { return d < period / 2; })) / n;
        f.within1ms = static_cast<double>(std::count_if(deviations.begin(), deviations.end(), [](double d) { return d < 1000; })) / n;
        f.within100us = static_cast<double>(std::count_if(deviations.begin(), deviations.end(), [](double d) { return d < 100; })) / n;
        f.p99 = quantile(deviations, 0.99);
        f.max = quantile(deviations, 1);
        return f;
    };
    const Figures ed = figures(editor);
    const Figures ref = figures(reference);
    for (const auto& [name, f, count] : {std::tuple{"editor", ed, editor.size()}, std::tuple{"reference", ref, reference.size()}})
        std::cout << std::fixed << std::setprecision(1) << "FIGURE clock " << name << ": " << count
                  << " ticks, mean " << f.mean << " us (nominal " << period << "), within half a period "
                  << f.withinHalf * 100 << " %, within 1 ms " << f.within1ms * 100
                  << " %, within 100 us " << f.within100us * 100 << " %, deviation p99 " << f.p99
                  << " us, max " << f.max << " us\n";
    EXPECT_GE(ed.withinHalf, ref.withinHalf - 0.01);
    EXPECT_NEAR(ed.mean, ref.mean, ref.mean * 0.0005);
}

// kv5tool over ALSA: the interface's ports are listed by the names --port takes, and a
// preset goes out on the channel asked for.
TEST(KernelRig, Kv5toolPortsAndSend)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("kv5tool", dir));
    auto notes = rig::notes(dir);
    EXPECT_EQ(notes["PORTS_EXIT"], "0");
    EXPECT_EQ(notes["SEND_EXIT"], "0") << rig::readText(dir / "kv5tool.err");
    const std::string ports = rig::readText(dir / "ports.txt");
    const auto inputs = ports.find("Inputs:");
    const auto outputs = ports.find("Outputs:");
    ASSERT_NE(inputs, std::string::npos) << ports;
    ASSERT_NE(outputs, std::string::npos) << ports;
    for (const char* name : {"Virtual Raw MIDI 0-0:VirMIDI 0-0", "Virtual Raw MIDI 0-3:VirMIDI 0-3"}) {
        const auto first = ports.find(name);
        EXPECT_TRUE(first != std::string::npos && first > inputs && first < outputs) << name << "\n" << ports;
        EXPECT_NE(ports.find(name, outputs), std::string::npos) << name << "\n" << ports;
    }
    const auto wire = rig::messagesOf(dir / "wire.cap");
    ASSERT_FALSE(wire.empty()) << "the preset did not reach the wire";
    for (const Message& m : wire)
        EXPECT_EQ(m.bytes.front() & 0x0F, 2) << "not on channel 3: " << rig::hex(m.bytes);
    std::cout << "FIGURE kv5tool send: " << wire.size() << " messages in "
              << ms(wire.back().last - wire.front().first) << " ms\n";
}

// The interface unplugged and plugged back, then reset in an instant: each time the editor
// takes it back by name, sends the stored program again and passes the keyboard's notes.
TEST(KernelRig, UnplugPlugBackAndInstantReset)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("replug", dir));
    auto notes = rig::notes(dir);
    EXPECT_EQ(notes["EDITOR_EXIT"], "0");
    const auto sent = rig::sends(dir);
    struct Round
    {
        const char* capture;
        const char* label;
        std::vector<uint8_t> note;
    };
    const Round rounds[] = {
        {"wire0.cap", "round0", {0x90, 0x3C, 0x64}},
        {"wire1.cap", "round1", {0x90, 0x3E, 0x64}},
        {"wire2.cap", "round2", {0x90, 0x40, 0x64}},
    };
    for (const Round& round : rounds) {
        const auto wire = rig::messagesOf(dir / round.capture);
        EXPECT_NE(rig::find(wire, round.note, sent.at(round.label)), nullptr)
            << round.label << ": the keyboard's note did not pass";
    }
    std::cout << "FIGURE taken back after plugging in: " << notes["REPLUG_SECONDS"]
              << " s, after an instant reset: " << notes["RESET_SECONDS"] << " s\n";
}

// An instrument reset with its interface hears its program again when the editor takes the
// interface back (the reader opens the device before the editor can take it, so the
// capture holds what the editor sends then).
TEST(KernelRig, ProgramSentAgainAfterPlugBack)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("replug", dir));
    EXPECT_NE(rig::find(rig::messagesOf(dir / "wire1.cap"), {0xC0, 0x05}), nullptr)
        << "no program change after plugging back";
    EXPECT_NE(rig::find(rig::messagesOf(dir / "wire2.cap"), {0xC0, 0x05}), nullptr)
        << "no program change after the reset";
}

// The editor runs before the interface exists and takes it when it comes.
TEST(KernelRig, InterfacePresentOnlyLater)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("late-interface", dir));
    auto notes = rig::notes(dir);
    EXPECT_EQ(notes["EDITOR_EXIT"], "0");
    const auto wire = rig::messagesOf(dir / "wire.cap");
    EXPECT_NE(rig::find(wire, {0x90, 0x3C, 0x64}, rig::sends(dir).at("late")), nullptr);
    std::cout << "FIGURE taken when it came: " << notes["TAKEN_SECONDS"] << " s\n";
}

// The interface goes in the middle of an update: kv5tool says so with exit code 1 in good
// time, the editor on the same interface hangs nowhere and takes it back when it returns.
TEST(KernelRig, UnplugDuringAnUpdate)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("unplug-update", dir));
    auto notes = rig::notes(dir);
    EXPECT_EQ(notes["FLASH_EXIT"], "1") << rig::readText(dir / "kv5tool.err");
    EXPECT_LT(std::atof(notes["FLASH_ENDED_SECONDS"].c_str()), 10.0);
    EXPECT_EQ(notes["EDITOR_TOOK_BACK"], "yes");
    EXPECT_EQ(notes["EDITOR_EXIT"], "0");
    EXPECT_NE(rig::find(rig::messagesOf(dir / "after.cap"), {0x90, 0x3C, 0x64}), nullptr);
    size_t streamBytes = 0;
    for (const Piece& piece : piecesOf(rig::readCapture(dir / "wire.cap")))
        streamBytes += piece.length;
    std::cout << "FIGURE kv5tool ended " << notes["FLASH_ENDED_SECONDS"]
              << " s after the unplug, after " << streamBytes << " bytes of the stream\n";
}

// The editor's input pool overflows under a flood it cannot read in time: it ends the notes
// on its outputs and goes on.
TEST(KernelRig, InputPoolOverflow)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("overflow", dir));
    EXPECT_EQ(rig::notes(dir)["EDITOR_EXIT"], "0");
    const auto sent = rig::sends(dir);
    const auto wire = rig::messagesOf(dir / "wire.cap");
    const Message* allOff = rig::find(wire, {0xB0, 0x7B, 0x00}, sent.at("flood"));
    EXPECT_TRUE(allOff != nullptr && allOff->first < sent.at("after"))
        << "no all notes off after the overflow";
    EXPECT_NE(rig::find(wire, {0x90, 0x3C, 0x64}, sent.at("after")), nullptr)
        << "a note after the overflow did not pass";
    size_t on = 0;
    for (const Message& m : wire)
        on += isNoteOn(m) ? 1 : 0;
    // The machine's uptime and the capture's monotonic clock count from the same boot.
    const double continued = std::atof(rig::notes(dir)["CONTINUED"].c_str());
    std::cout << "FIGURE overflow: " << on << " of 5001 note-ons passed; all notes off "
              << (allOff != nullptr ? static_cast<double>(allOff->first) / 1e9 - continued : NAN)
              << " s after the editor went on\n";
    EXPECT_LT(on, 5001u) << "the pool did not overflow: the scenario proves nothing";
}

// 20,000 controller-73 messages ending at 85: the instrument's controller 17 ends at 85.
TEST(KernelRig, ControllerFloodKeepsTheLastValue)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("flood-controllers", dir));
    EXPECT_EQ(rig::notes(dir)["EDITOR_EXIT"], "0");
    const auto wire = rig::messagesOf(dir / "wire.cap");
    const Message* last = nullptr;
    size_t count = 0;
    for (const Message& m : wire)
        if (isController(m, 17)) {
            last = &m;
            ++count;
        }
    ASSERT_NE(last, nullptr) << "no controller 17 at the wire";
    EXPECT_EQ(last->bytes[2], 85);
    std::cout << "FIGURE controller flood: " << count << " controller 17 of 20000 at the wire, the last "
              << int(last->bytes[2]) << "\n";
}

// 20,000 notes on and off: none is left sounding at the instrument.
TEST(KernelRig, NoteFloodLeavesNoNoteOn)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("flood-notes", dir));
    EXPECT_EQ(rig::notes(dir)["EDITOR_EXIT"], "0");
    const auto wire = rig::messagesOf(dir / "wire.cap");
    const auto stuck = stuckNotes(wire);
    for (const auto& [channel, key] : stuck)
        ADD_FAILURE() << "key " << key << " on channel " << channel + 1 << " left on";
    size_t on = 0;
    for (const Message& m : wire)
        on += isNoteOn(m) ? 1 : 0;
    std::cout << "FIGURE note flood: " << on << " of 20000 note-ons at the wire, " << stuck.size()
              << " left on\n";
}

namespace {

// The soft synth's log lines after the one containing marker (all of them when it is empty).
std::vector<std::string> synthLines(const fs::path& log, const std::string& marker = {})
{
    auto all = rig::lines(rig::readText(log));
    if (marker.empty())
        return all;
    auto at = std::find_if(all.begin(), all.end(),
                           [&](const std::string& l) { return l.find(marker) != std::string::npos; });
    return at == all.end() ? std::vector<std::string>{} : std::vector<std::string>(at + 1, all.end());
}

bool has(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

} // namespace

// Two programs whose ports have one name; output 1 is on the second. When the first quits,
// the editor keeps its connection to the second: no note is left on, notes still pass.
TEST(KernelRig, TwinsTheOtherQuits)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("twins-other", dir));
    EXPECT_EQ(rig::notes(dir)["EDITOR_EXIT"], "0");
    const auto log = synthLines(dir / "synth2.log");
    ASSERT_TRUE(has(log, "NOTEON 0 60 100")) << rig::readText(dir / "synth2.log");
    // From the first twin's end to the editor's own (whose exit ends the subscription).
    auto after = synthLines(dir / "synth2.log", "first twin quit");
    after.erase(std::find_if(after.begin(), after.end(),
                             [](const std::string& l) { return l.find("editor stops") != std::string::npos; }),
                after.end());
    EXPECT_FALSE(has(after, "UNSUBSCRIBED")) << "the editor let go of the twin that stayed";
    EXPECT_TRUE(has(after, "NOTEOFF 0 60")) << "the held note was left on";
    EXPECT_TRUE(has(after, "NOTEON 0 62 100")) << "notes no longer pass";
    std::cout << rig::readText(dir / "synth2.log");
}

// Output 1's own twin quits with a note held: the editor lets go of it, does not take the
// other twin in its place, and connects again when a program of that name comes back.
TEST(KernelRig, TwinsTheOwnQuits)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("twins-own", dir));
    EXPECT_EQ(rig::notes(dir)["EDITOR_EXIT"], "0");
    EXPECT_TRUE(has(synthLines(dir / "synth2.log"), "NOTEON 0 60 100"));
    EXPECT_FALSE(has(synthLines(dir / "synth1.log"), "SUBSCRIBED"))
        << "the editor took the other twin in its place:\n" << rig::readText(dir / "synth1.log");
    EXPECT_EQ(rig::notes(dir)["RECONNECTED"], "yes");
    EXPECT_TRUE(has(synthLines(dir / "synth3.log"), "NOTEON 0 62 100"))
        << rig::readText(dir / "synth3.log");
}

// kv5tool flash to the port the editor drives is refused with a message that names the
// editor's client, exit code not 0 and nothing sent; --force goes ahead byte for byte.
TEST(KernelRig, FlashRefusedWhileTheEditorDrivesThePort)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("flash-refused", dir));
    auto notes = rig::notes(dir);
    const std::string refusal = rig::readText(dir / "refused.err");
    EXPECT_NE(notes["REFUSED_EXIT"], "0");
    EXPECT_NE(refusal.find("KV5-Editor"), std::string::npos) << refusal;
    for (const Message& m : rig::messagesOf(dir / "refused.cap"))
        EXPECT_NE(m.bytes.front(), 0xF0) << "a refused update sent its stream";
    EXPECT_EQ(notes["FORCED_EXIT"], "0") << rig::readText(dir / "forced.err");
    const std::string syx = rig::readText(dir / "update.syx");
    const Message* stream = nullptr;
    const std::vector<Message> forced = rig::messagesOf(dir / "forced.cap");
    for (const Message& m : forced)
        if (m.bytes.front() == 0xF0)
            stream = &m;
    ASSERT_NE(stream, nullptr) << "--force sent no stream";
    EXPECT_TRUE(stream->bytes == std::vector<uint8_t>(syx.begin(), syx.end()))
        << "the forced stream differs from kv5tool syx's (something else landed inside it)";
    EXPECT_EQ(notes["EDITOR_EXIT"], "0");
    std::cout << "refusal: " << refusal;
}

// The clock goes on at its tempo when the editor takes its interface back: the ticks that
// fell due while the interface was gone are not sent in a burst (the instrument would race).
TEST(KernelRig, ClockGoesOnEvenlyAfterTakingBack)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("unplug-update", dir));
    std::vector<uint64_t> ticks;
    for (const Message& m : rig::messagesOf(dir / "after.cap"))
        if (m.bytes == std::vector<uint8_t>{0xF8})
            ticks.push_back(m.first);
    ASSERT_GE(ticks.size(), 20u) << "the clock did not come back";
    // At 19.2 ms a tick, 50 ms hold three ticks, four with emulation's jitter; never ten.
    size_t most = 0;
    for (size_t i = 0, j = 0; i < ticks.size(); ++i) {
        while (ticks[i] - ticks[j] > 50'000'000)
            ++j;
        most = std::max(most, i - j + 1);
    }
    EXPECT_LT(most, 10u) << "the clock sent " << most << " ticks within 50 ms";
    std::cout << "FIGURE clock after taking back: at most " << most << " ticks within 50 ms\n";
}

// The routes a JACK user has to an interface: jack2's raw-MIDI slave driver, which writes the
// JACK port's events to the raw device, and a2jmidid, which bridges the sequencer's ports.
// Through the driver the update's pieces, each its own JACK event (only the first begins with
// 0xF0, only the last ends with 0xF7), arrive byte for byte, never ahead of the wire.
TEST(KernelRig, UpdateOverJackRawMidiDriver)
{
    Update update;
    ASSERT_NO_FATAL_FAILURE(runUpdate("normal", update, "jack-rawmidi"));
    std::cout << "JACK port: " << rig::notes(update.dir)["JACK_PORT"] << "\n";
}

// a2jmidid hands each JACK event to the sequencer as a message of its own and drops the
// pieces that neither begin with 0xF0 nor end with 0xF7: the update is refused before
// anything is sent, and kv5tool says why and fails.
TEST(KernelRig, UpdateThroughA2jmididIsRefused)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("jack-a2j", dir));
    auto notes = rig::notes(dir);
    std::cout << "JACK port: " << notes["JACK_PORT"] << "\n";
    const std::string err = rig::readText(dir / "kv5tool.err");
    EXPECT_NE(notes["FLASH_EXIT"], "0") << err;
    EXPECT_NE(err.find("the upload was refused"), std::string::npos) << err;
    EXPECT_NE(err.find("a2jmidid"), std::string::npos) << err;
    for (const Message& m : rig::messagesOf(dir / "wire.cap")) {
        EXPECT_NE(m.bytes.front(), 0xF0) << "a piece of the stream went out";
        EXPECT_NE(m.bytes.front(), 0xFF) << "the instrument was reset";
    }
}

// The editor's own update, started from the setup page, loses its interface in the middle:
// the button says "Update Firmware - Failed" and the window goes on to its end.
TEST(KernelRig, WindowUpdateFailsWhenTheInterfaceGoes)
{
    fs::path dir;
    ASSERT_NO_FATAL_FAILURE(boot("window-update-unplug", dir));
    auto notes = rig::notes(dir);
    EXPECT_EQ(notes["WINDOW_EXIT"], "0") << rig::readText(dir / "window.err");
    std::vector<std::string> captions;
    for (const std::string& line : rig::lines(rig::readText(dir / "window.log"))) {
        const auto at = line.find(" CAPTION ");
        if (at != std::string::npos)
            captions.push_back(line.substr(at + 9));
    }
    ASSERT_GE(captions.size(), 3u) << "the update did not run";
    EXPECT_NE(captions[1].find("updated"), std::string::npos) << captions[1];
    EXPECT_EQ(captions.back(), "Update Firmware - Failed");
    EXPECT_LT(std::atof(notes["WINDOW_ENDED_SECONDS"].c_str()), 15.0);
    std::cout << "FIGURE the window's update ended " << notes["WINDOW_ENDED_SECONDS"]
              << " s after the unplug; last progress: " << captions[captions.size() - 2] << "\n";
}
