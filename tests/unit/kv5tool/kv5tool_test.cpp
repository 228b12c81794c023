/*
 * Runs the kv5tool command line and checks its exit code, its two output streams and the files it
 * leaves behind. Tests put images, maps, streams, presets or rules into a folder of their own and
 * hand a command line to the fixture's runner, which calls the tool in-process with prepared
 * standard input. Streams are decoded back to images so that settings can be compared byte by
 * byte. Two tests start the built binary through a shell instead, for real pipes and exit
 * statuses. Exit code 2 goes with a wrong command line, 1 with input or output that fails.
 */
#include "kv5tool.h"

#include "common/fileio.h"
#include "firmware/devicesettings.h"
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarestream.h"
#include "sound/factorybanks.h"
#include "sound/kv5data.h"
#include "speech/phonemetranslator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A map holds 128 codes, one per controller. The general one fills bytes 5504 to 5631 of an image,
// so controller 7 has its code at byte 5511.
constexpr int kGeneralMapOffset = 5504;
// The speech family's map lies elsewhere in the image, in bytes 4480 to 4607, and its codes have a
// table of their own.
constexpr int kSpeechMapOffset = 4480;

// An image with recognisable filler, device settings that the tests change, and maps made of
// each family's "unassigned" code, so that every byte can be checked after a round trip.
Bytes makeImage()
{
    Bytes image(kFirmwareImageSize);
    // Cut to a byte, the filler runs 3, 10, 17 and so on, reaching 255 at index 36 and wrapping to
    // 6 at index 37. Because 7 is odd, it repeats only after 256 bytes, so a block moved by less
    // than that shows up in a comparison.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    // Maps and settings come after the filler since they overwrite it. The tool accepts these
    // values as they stand, so an image packed for type 3 without further options comes back
    // unchanged.
    std::fill_n(image.begin() + kGeneralMapOffset, 128, uint8_t{0x24});
    std::fill_n(image.begin() + kSpeechMapOffset, 128, uint8_t{0x2B});
    image[kOffsetStartupProgram] = 5;
    image[kOffsetMidiChannel] = 0;
    image[kOffsetNoteLimitHigh] = 100;
    image[kOffsetNoteLimitLow] = 10;
    image[kOffsetPolyphony] = 0x11;
    image[kOffsetDefaultTempo] = 64;
    image[kOffsetModulationStart] = 46;
    image[kOffsetPolyphony256] = 0x11;
    return image;
}

// What one run of the tool gave back. The code starts at -1, which no test expects, so a result
// that was not filled in cannot pass for a success.
struct Result
{
    int code = -1;
    std::string out;
    std::string err;
};

// One command line that must fail. Words such as "@name" are kept as written and resolved when the
// case runs.
struct ErrorCase
{
    std::vector<std::string> args;
    int code;
    std::string message; // part of the text on standard error
};

// Gives a test its own folder and the means to fill it, run the tool on its files and read the
// outcome.
class Kv5ToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's folders. Clearing the folder first removes what an earlier process with the same
        // id may have left after a crash.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = fs::temp_directory_path()
               / ("kv5tool-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string path(const std::string& name) const { return (mDir / name).string(); }

    // Replaces a file of the same name, which lets loops reuse one name, and returns the full path
    // for command lines that do not go through the "@" notation.
    std::string file(const std::string& name, const Bytes& bytes) const
    {
        EXPECT_TRUE(writeFileAtomically(path(name), bytes).ok);
        return path(name);
    }
    std::string textFile(const std::string& name, std::string_view text) const
    {
        return file(name, Bytes(text.begin(), text.end()));
    }

    // Reads at most 1 MiB. A failed read is recorded without ending the test, since a function
    // that returns a value cannot use the ASSERT macros.
    static Bytes read(const std::string& p)
    {
        Bytes bytes;
        EXPECT_TRUE(readFileBytes(p, 1 << 20, bytes).ok) << p;
        return bytes;
    }

    // Runs a command line whose words may name files of the test folder as "@name", with the
    // given bytes on standard input.
    Result tool(std::vector<std::string> args, const Bytes& input = {}) const
    {
        // The list is a copy, so the caller's words keep their "@". Only a word that begins with
        // it is changed: "@out.syx" becomes a path in the folder, while "--map=@x" would stay as
        // it is.
        for (std::string& arg : args)
            if (arg.starts_with("@"))
                arg = path(arg.substr(1));
        std::ostringstream out;
        std::ostringstream err;
        Result result;
        ToolEnvironment environment = systemEnvironment();
        // Stands in for the real standard input, so a read does not depend on how the tests were
        // started. Taking the smaller of limit and length keeps the iterator inside the input;
        // without input the read succeeds with zero bytes. The captured reference stays valid
        // because the environment is local to this call.
        environment.readStandardInput = [&input](size_t maxBytes, Bytes& bytes) {
            bytes.assign(input.begin(), input.begin() + std::min(maxBytes, input.size()));
            return FileResult{true, {}};
        };
        result.code = run(args, out, err, environment);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // The image that a stream carries; fails the test when the stream is not sound.
    static Bytes imageOf(const Bytes& stream)
    {
        // A stream that fails to decode is recorded with its reason but does not stop the test;
        // the caller's comparison still runs.
        std::array<uint8_t, kFirmwareImageSize> image{};
        StreamCheck check = decodeFirmwareStream(stream, image);
        EXPECT_TRUE(check.ok) << check.reason;
        return {image.begin(), image.end()};
    }

    // Goes on after a mismatch, so one run shows all the failing command lines. Standard output
    // must stay empty, which keeps error text out of a file or pipe that takes the output.
    void expectErrors(const std::vector<ErrorCase>& cases) const
    {
        for (const ErrorCase& c : cases) {
            std::string line;
            for (const std::string& a : c.args)
                line += a + " ";
            SCOPED_TRACE(line);
            Result r = tool(c.args);
            EXPECT_EQ(r.code, c.code);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }

    fs::path mDir;
};

} // namespace

// --- the command line as a whole ---------------------------------------------------------

TEST_F(Kv5ToolTest, EverySubcommandHasHelpOnStandardOutput)
{
    const std::vector<std::vector<std::string>> lines = {
        {"--help"},          {"syx", "--help"},           {"unsyx", "-h"},
        {"preset", "--help"}, {"preset", "show", "--help"}, {"map", "--help"},
        {"map", "from-image", "-h"}, {"say", "--help"},  {"ports", "--help"},
        {"send", "-h"},      {"flash", "--help"},
    };
    // Help has to work for the tool, for a command and for an action below it, with no files or
    // other options given. Standard error stays empty, since help that was asked for is output and
    // not a complaint.
    for (const auto& line : lines) {
        SCOPED_TRACE(line.front());
        Result r = tool(line);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.out.starts_with("Usage: kv5tool")) << r.out;
        EXPECT_TRUE(r.err.empty());
    }
}

TEST_F(Kv5ToolTest, UnknownCommandsAndOptionsAreUsageErrors)
{
    // An empty command line prints the usage text too, but on standard error and with code 2.
    // "--type 2" and "--type=3" are two spellings of one option, so the second counts as a repeat
    // instead of overriding the first.
    expectErrors({
                     {{}, 2, "Usage: kv5tool COMMAND"},
                     {{"flash-it"}, 2, "unknown command 'flash-it'"},
                     {{"syx", "--colour", "red"}, 2, "unknown option '--colour'"},
                     {{"syx", "--type"}, 2, "option --type needs a value"},
                     {{"syx", "--type", "2", "--type=3"}, 2, "option --type is given twice"},
                     {{"preset"}, 2, "give show, factory or random"},
                     {{"preset", "play"}, 2, "unknown action 'play'"},
                     {{"map", "edit"}, 2, "unknown action 'edit'"},
                 });
}

TEST_F(Kv5ToolTest, TheBuiltProgramReturnsTheExitCodes)
{
    const std::string image = file("image.bin", makeImage());
    const std::string binary = KV5TOOL_BINARY;
    EXPECT_EQ(fs::path(binary).parent_path().filename(), "bin");
    struct Case
    {
        std::string arguments;
        int code;
    };
    // The cases cover a written file, an input that does not exist and a missing output name. The
    // first one also leaves out.syx, whose size is checked after the loop.
    for (const Case& c : {Case{"syx " + image + " -o " + path("out.syx"), 0},
                          Case{"unsyx " + path("missing.syx"), 1},
                          Case{"syx " + image, 2}}) {
        SCOPED_TRACE(c.arguments);
        const int status = std::system((binary + " " + c.arguments + " >/dev/null 2>&1").c_str());
        // system() returns a wait status and not the exit code; WEXITSTATUS has a meaning only
        // once WIFEXITED holds.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    EXPECT_EQ(read(path("out.syx")).size(), static_cast<size_t>(kStreamLengthRepeated));
}

// --- files: what stands at a path, standard input and output, protected files -------------

TEST_F(Kv5ToolTest, StandardInputIsReadOnceAndStandardOutputTakesTheFile)
{
    const Bytes image = makeImage();
    // The stream itself takes standard output here, so the summary has to go to standard error.
    // Mixed in, it would spoil the stream, and the size check would show even one stray byte.
    Result r = tool({"syx", "-", "--type", "3", "-o", "-"}, image);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.size(), static_cast<size_t>(kStreamLengthRepeated));
    EXPECT_EQ(imageOf(Bytes(r.out.begin(), r.out.end())), image);
    EXPECT_NE(r.err.find("-: 21606 bytes, firmware type 3"), std::string::npos) << r.err;

    // The second run gets the first run's output back, this time through device paths instead of
    // "-", so both spellings must work for either direction.
    const Bytes stream(r.out.begin(), r.out.end());
    r = tool({"unsyx", "/dev/stdin", "-o", "/dev/stdout"}, stream);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), image);

    r = tool({"preset", "factory", "--type", "2", "--index", "3", "-o", "-"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Guards the lines below, since back() and size() - 1 need at least one character. The saved
    // text ends in a null, which is cut off for the comparison because the listing on standard
    // error has a line break in its place.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\0');
    EXPECT_TRUE(r.err.starts_with(r.out.substr(0, r.out.size() - 1) + "\n")) << r.err;
    r = tool({"preset", "show", "-", "--text"}, Bytes(r.out.begin(), r.out.end()));
    EXPECT_EQ(r.code, 0) << r.err;

    // A map is read once, so a pipe serves as well as a file.
    r = tool({"map", "show", "-", "--type", "5"}, Bytes(128, 0x2B));
    EXPECT_EQ(r.code, 0) << r.err;
    // Controller 127 is the last of the 128 entries, so its line shows that the list ran to the
    // end.
    EXPECT_NE(r.out.find("127 "), std::string::npos);

    // Standard input cannot serve two files of one command.
    r = tool({"syx", "-", "--type", "3", "--map", "-", "-o", "@out.syx"}, image);
    // The message has to name the double use. Were the used-up input taken as an empty map, the
    // user would read about a wrong file length instead.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot read -: standard input was already read for another argument"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("out.syx")));
}

TEST_F(Kv5ToolTest, PipesAndDevicesAreRefusedAtOnceAndProtectedFilesNeedForce)
{
    const std::string image = file("image.bin", makeImage());
    // Opening a pipe that nobody writes to would normally block, and this in-process test has no
    // time limit, so the kind of file has to be found out before any read. /dev/zero is the
    // opposite case, an input without an end.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    expectErrors({
        {{"syx", "@pipe", "-o", "@out.syx"}, 1, "cannot read " + path("pipe") + ": Not a regular file but a named pipe"},
        {{"map", "show", "/dev/zero", "--type", "2"}, 1, "a character device"},
        {{"say", "--rules", "@pipe", "a"}, 1, "named pipe"},
        {{"syx", "@image.bin", "-o", "@pipe"}, 1, "cannot write " + path("pipe") + ": Not a regular file"},
    });
    // Putting a new file in place of the path would have turned the pipe into a regular file, so
    // its kind is checked after the refused write.
    EXPECT_EQ(fs::status(path("pipe")).type(), fs::file_type::fifo);

    file("out.syx", Bytes{'o', 'l', 'd'});
    // Mode 0444 is read-only for owner, group and others. The refused command must leave the old
    // content as it was.
    fs::permissions(path("out.syx"), static_cast<fs::perms>(0444));
    expectErrors({{{"syx", "@image.bin", "-o", "@out.syx"}, 1,
                   "The file is write-protected; give --force to replace it"}});
    EXPECT_EQ(read(path("out.syx")), (Bytes{'o', 'l', 'd'}));
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"syx", "@image.bin", "-o", "@out.syx", "--force"},
             {"unsyx", "@out.syx", "-o", "@out.syx", "--force"},
             {"preset", "random", "--seed", "1", "-o", "@out.syx", "--force"},
             {"map", "from-image", "@image.bin", "--type", "2", "-o", "@out.syx", "--force"}}) {
        SCOPED_TRACE(args.front());
        // Protection is set anew in each round, so each command meets a write-protected target
        // whatever the round before did.
        fs::permissions(path("out.syx"), static_cast<fs::perms>(0444));
        // This command reads and replaces the same path, so out.syx must hold a stream when its
        // turn comes. Writing one here keeps the case independent of the order of the list.
        if (args.front() == "unsyx") {
            ASSERT_EQ(tool({"syx", "@image.bin", "-o", "@out.syx", "--force"}).code, 0);
        }
        Result r = tool(args);
        EXPECT_EQ(r.code, 0) << r.err;
        // Forcing replaces the content but not the mode, so the file is as protected afterwards as
        // before.
        EXPECT_EQ(fs::status(path("out.syx")).permissions(), static_cast<fs::perms>(0444));
    }
}

TEST_F(Kv5ToolTest, TheBuiltProgramReadsPipesOnStandardInputAndNeverWaitsOnANamedOne)
{
    file("speech.kv256_map", Bytes(128, 0x2B));
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
    const std::string binary = KV5TOOL_BINARY;
    struct Case
    {
        std::string command;
        int code;
    };
    // timeout ends the command should it wait on the pipe after all (exit code 124).
    for (const Case& c :
         {Case{"cat " + path("speech.kv256_map") + " | " + binary + " map show - --type 4", 0},
          Case{binary + " map show /dev/stdin --type 4 < " + path("speech.kv256_map"), 0},
          Case{"timeout 20 " + binary + " map show " + path("pipe") + " --type 4", 1},
          Case{"timeout 20 " + binary + " say --rules " + path("pipe") + " a", 1}}) {
        SCOPED_TRACE(c.command);
        // The status of a pipeline is that of its last command, the tool, and the redirection
        // added here applies to that command as well. The expected 1 for a named pipe thus tells a
        // refusal from a timeout.
        const int status = std::system((c.command + " >/dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
}

// --- syx --------------------------------------------------------------------------------

TEST_F(Kv5ToolTest, SyxPatchesTheGivenSettingsAndKeepsTheRest)
{
    const Bytes original = makeImage();
    file("v25.bin", original);
    file("map.kv5_map", Bytes(128, 0x23)); // every controller "Out Volume"
    // Options count from 1 where the image counts from 0: channel 16 is stored as 15 and program
    // 64 as 63. Position 0 of the tempo list is stored as 127. The upper note limit is not given,
    // so the image's 100 appears beside the new 20.
    Result r = tool({"syx", "@v25.bin", "--type", "3", "--channel", "16", "--program", "64",
                     "--low", "20", "--tempo-index", "0", "--polyphony", "0x63", "--map",
                     "@map.kv5_map", "-o", "@out.syx"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("channel 16, start-up program 64, notes 20..100"), std::string::npos)
        << r.out;

    // The expected bytes are patched into a copy of the original and the whole image is compared,
    // which also shows that no other byte was touched.
    Bytes expected = original;
    expected[kOffsetMidiChannel] = 15;
    expected[kOffsetStartupProgram] = 63;
    expected[kOffsetNoteLimitLow] = 20;
    expected[kOffsetDefaultTempo] = 127;
    expected[kOffsetPolyphony] = 0x63;
    std::fill_n(expected.begin() + kGeneralMapOffset, 128, uint8_t{0x23});
    EXPECT_EQ(imageOf(read(path("out.syx"))), expected);
}

TEST_F(Kv5ToolTest, SyxWritesTheSpeechFirmwareFields)
{
    file("kv256.bin", makeImage());
    // Type 4 accepts --modwheel, which type 3 refuses, and its voice byte is looked up under an
    // offset constant of its own. Fast mode sends each packet once instead of three times, yet the
    // stream has to decode to a complete image.
    Result r = tool({"syx", "@kv256.bin", "--type", "4", "--channel", "omni", "--modwheel", "99",
                     "--polyphony", "0", "--mode", "fast", "-o", "@out.syx"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Bytes stream = read(path("out.syx"));
    EXPECT_EQ(stream.size(), static_cast<size_t>(kStreamLengthFast));
    const Bytes image = imageOf(stream);
    EXPECT_EQ(image[kOffsetMidiChannel], kMidiChannelOmni);
    EXPECT_EQ(image[kOffsetModulationStart], 99);
    EXPECT_EQ(image[kOffsetPolyphony256], 0);
    // The image's own settings were kept where none were given.
    EXPECT_EQ(image[kOffsetStartupProgram], 5);
    EXPECT_EQ(image[kOffsetNoteLimitHigh], 100);
}

TEST_F(Kv5ToolTest, SyxKeepsTheImagesSettingsAsTheSetupPageShowsThem)
{
    struct Case
    {
        const char* what;
        int type;
        int offset;
        uint8_t stored;
        uint8_t written;
        const char* summary;
    };
    // No setting is given on the command line, so the corrections come from the image's own bytes.
    // In 0x1F the index 15 is too high for 2 voices and is brought down to 1, giving 0x11. The
    // codes 0x45 and 0x85 fit no entry and become 0x00, off. Tempo code 100 falls back to 64.
    // Channel byte 20 is kept and only reported.
    const Case cases[] = {
        {"tempo code outside the list", 3, kOffsetDefaultTempo, 100, 64, "tempo 152.6 bpm"},
        {"voice code outside the table", 3, kOffsetPolyphony, 0x45, 0x00, "polyphony 0x00 (off)"},
        {"voice index past the count", 3, kOffsetPolyphony, 0x1F, 0x11,
         "polyphony 0x11 (2 voices, index 1)"},
        {"speech firmware, voice code outside the table", 4, kOffsetPolyphony256, 0x85, 0x00,
         "polyphony 0x00 (off)"},
        {"a valid byte stays", 3, kOffsetPolyphony, 0x63, 0x63,
         "polyphony 0x63 (6 voices, index 3)"},
        {"channel byte outside 1..16 and omni", 3, kOffsetMidiChannel, 20, 20,
         "receive-channel byte 20 (no channel, kept)"},
    };
    for (const Case& c : cases) {
        Bytes image = makeImage();
        image[static_cast<size_t>(c.offset)] = c.stored;
        file("image.bin", image);
        Result r = tool({"syx", "@image.bin", "--type", std::to_string(c.type), "-o", "@out.syx"});
        ASSERT_EQ(r.code, 0) << c.what << ": " << r.err;
        EXPECT_EQ(imageOf(read(path("out.syx")))[static_cast<size_t>(c.offset)], c.written)
            << c.what;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << c.what << ": " << r.out;
    }
    EXPECT_NE(tool({"syx", "--help"}).out.find("a default-tempo code outside the list becomes 64"),
              std::string::npos);
}

TEST_F(Kv5ToolTest, SyxLengthFollowsTheModeAndTypeZeroIsPackedUnchanged)
{
    const Bytes original = makeImage();
    file("v15.bin", original);
    struct Case
    {
        std::vector<std::string> mode;
        size_t length;
    };
    // Leaving out --mode gives the same length as normal and safe; only fast gives the short
    // layout. Without --type no setting is patched, so the image must come back byte for byte in
    // each mode.
    for (const Case& c : {Case{{}, kStreamLengthRepeated}, Case{{"--mode", "fast"}, kStreamLengthFast},
                          Case{{"--mode", "normal"}, kStreamLengthRepeated},
                          Case{{"--mode", "safe"}, kStreamLengthRepeated}}) {
        std::vector<std::string> args = {"syx", "@v15.bin", "-o", "@out.syx"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        ASSERT_EQ(tool(args).code, 0);
        const Bytes stream = read(path("out.syx"));
        EXPECT_EQ(stream.size(), c.length);
        EXPECT_EQ(imageOf(stream), original);
    }
}

TEST_F(Kv5ToolTest, SyxRefusesBadSettingsAndBadFilesWithoutWritingOutput)
{
    file("v25.bin", makeImage());
    file("short.bin", Bytes(6143, 0));
    file("long.bin", Bytes(6145, 0));
    file("short.kv5_map", Bytes(127, 0x23));
    file("foreign.kv5_map", Bytes(128, 0x00));
    // Starts from a command line that works by itself, so what is added is the one thing wrong
    // with it.
    auto syx = [](std::vector<std::string> extra) {
        std::vector<std::string> args = {"syx", "@v25.bin", "-o", "@out.syx"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // Several values lie one step outside their range: 6143 and 6145 bytes around 6144, channels 0
    // and 17, program 65. A low limit of 101 is a valid note and fails only against the 100 stored
    // in the image. The same foreign map gives code 2 for type 1, which has no map at all, but
    // code 1 for type 3, where its content is judged.
    expectErrors({
            {{"syx", "@v25.bin"}, 2, "no output file given"},
            {{"syx", "-o", "@out.syx"}, 2, "no firmware image given"},
            {syx({"--type", "7"}), 2, "--type: expected a firmware type 0..6, got '7'"},
            {syx({"--mode", "turbo"}), 2, "--mode: expected fast, normal or safe"},
            {syx({"--type", "3", "--channel", "0"}), 2, "--channel: expected 1..16 or omni"},
            {syx({"--type", "3", "--channel", "17"}), 2, "--channel: expected 1..16 or omni"},
            {syx({"--type", "3", "--program", "65"}), 2, "--program: expected a program 1..64"},
            {syx({"--type", "3", "--high", "128"}), 2, "--high: expected 0..127"},
            {syx({"--type", "3", "--low", "101"}), 2, "note limit low 101 is above note limit high 100"},
            {syx({"--type", "3", "--tempo-index", "12"}), 2, "--tempo-index: expected a list position"},
            {syx({"--type", "3", "--polyphony", "0x45"}), 2, "0x45 is no polyphony byte"},
            {syx({"--type", "3", "--polyphony", "0x66"}), 2, "nearest valid: 0x65"},
            {syx({"--type", "3", "--modwheel", "10"}), 2,
             "firmware type 3 (Version 2.5) stores no modulation-wheel start value"},
            {syx({"--type", "1", "--map", "@foreign.kv5_map"}), 2, "stores no controller map"},
            {syx({"--channel", "2"}), 2, "give its type with --type"},
            {{"syx", "@missing.bin", "-o", "@out.syx"}, 1, "cannot read"},
            {{"syx", "@short.bin", "-o", "@out.syx"}, 1, "6143 bytes; a firmware image holds exactly 6144"},
            {{"syx", "@long.bin", "-o", "@out.syx"}, 1, "more than 6144 bytes"},
            {syx({"--type", "3", "--map", "@short.kv5_map"}), 1, "exactly 128 bytes"},
            {syx({"--type", "3", "--map", "@foreign.kv5_map"}), 1, "not every byte is one of its function codes"},
            {{"syx", "@v25.bin", "-o", path("no/such/folder/out.syx")}, 1, "cannot write"},
        });
    // One check after all the cases is enough, since none of them may create the file, not even
    // those that fail after the image was read.
    EXPECT_FALSE(fs::exists(path("out.syx")));
}

// --- unsyx ------------------------------------------------------------------------------

TEST_F(Kv5ToolTest, UnsyxGivesBackTheImageOfEitherLayout)
{
    const Bytes original = makeImage();
    std::array<uint8_t, kFirmwareImageSize> image{};
    std::copy(original.begin(), original.end(), image.begin());
    for (int mode : {kSpeedFast, kSpeedSafe}) {
        file("in.syx", encodeFirmwareStream(image, mode));
        Result r = tool({"unsyx", "@in.syx", "-o", "@out.bin"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(read(path("out.bin")), original);
        // Removing the output forces the next pass to create its own, and lets the last check show
        // that a run without -o writes nothing.
        fs::remove(path("out.bin"));
    }
    // Without an output the stream is only checked.
    Result r = tool({"unsyx", "@in.syx"});
    // The input still holds the stream of the loop's last pass, the safe one, which is why three
    // copies are reported. Swapping the two modes above would break this expectation.
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("each sent 3 times"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("out.bin")));
}

TEST_F(Kv5ToolTest, UnsyxNamesTheFirstBadPacketAndWritesNothing)
{
    std::array<uint8_t, kFirmwareImageSize> image{};
    const Bytes original = makeImage();
    std::copy(original.begin(), original.end(), image.begin());
    const Bytes fast = encodeFirmwareStream(image, kSpeedFast);
    const Bytes safe = encodeFirmwareStream(image, kSpeedSafe);
    // Finds a byte by packet and copy, both counted from 0. Copies of a packet stand next to each
    // other, so with 3 repeats copy 1 of packet 7 is block 7 * 3 + 1 = 22 after the header. With 1
    // repeat, block and packet number agree.
    auto packetByte = [](int packet, int copy, int offset, int repeats) {
        return static_cast<size_t>(kStreamHeaderSize + (packet * repeats + copy) * kPacketSize + offset);
    };

    Bytes badCheck = fast; // the check byte of packet 5, and a later fault that must not be named
    // XOR changes the byte whatever it holds, which a fixed value might not. Bit 0x04 leaves the
    // top bit alone, so the wrong check value is the only fault in packet 5.
    badCheck[packetByte(5, 0, kPacketSize - 1, 1)] ^= 0x04;
    badCheck[packetByte(9, 0, 10, 1)] = 0x80;
    Bytes badNumber = fast;
    // Byte 0 of a packet is its number, so packet 2 now claims to be packet 7.
    badNumber[packetByte(2, 0, 0, 1)] = 7;
    Bytes badRepeat = safe;
    // Only the middle one of the three copies is changed. The tool's message counts copies from 1,
    // hence "copy 2" for index 1.
    badRepeat[packetByte(7, 1, 20, 3)] ^= 0x01;
    Bytes highBit = safe;
    // Data bytes inside a system-exclusive message stay below 0x80, so 0x90 is wrong wherever it
    // stands in a packet.
    highBit[packetByte(0, 0, 40, 3)] = 0x90;
    // The end now falls in the middle of packet 46 and not between two packets, so the message has
    // to name the incomplete one.
    Bytes cut(fast.begin(), fast.end() - 200);
    Bytes header = fast;
    header[1] = 0x7E;
    Bytes trailing = fast;
    // The stream is complete before this byte; a second F7 shows that anything after the closing
    // one is refused.
    trailing.push_back(0xF7);
    // Wrong in its first byte as well, but the size limit of 32768 bytes has to be reported and
    // not the bad beginning.
    const Bytes tooLong(40000, 0);

    const std::vector<std::pair<std::string, Bytes>> files = {
        {"check.syx", badCheck}, {"number.syx", badNumber}, {"repeat.syx", badRepeat},
        {"high.syx", highBit},   {"cut.syx", cut},          {"header.syx", header},
        {"trailing.syx", trailing}, {"long.syx", tooLong},  {"empty.syx", {}},
    };
    for (const auto& [name, bytes] : files)
        file(name, bytes);

    expectErrors({
                     {{"unsyx", "@check.syx", "-o", "@out.bin"}, 1, "check.syx: packet 5: "},
                     {{"unsyx", "@number.syx", "-o", "@out.bin"}, 1, "number.syx: packet 2: "},
                     {{"unsyx", "@repeat.syx", "-o", "@out.bin"}, 1, "packet 7 (copy 2): "},
                     {{"unsyx", "@high.syx", "-o", "@out.bin"}, 1, "packet 0 (copy 1): "},
                     {{"unsyx", "@cut.syx", "-o", "@out.bin"}, 1, "packet 46: the stream ends inside the packet"},
                     {{"unsyx", "@header.syx", "-o", "@out.bin"}, 1, "does not begin with F0 00 21 0D 02"},
                     {{"unsyx", "@trailing.syx", "-o", "@out.bin"}, 1, "bytes after the closing F7"},
                     {{"unsyx", "@long.syx", "-o", "@out.bin"}, 1, "more than 32768 bytes"},
                     {{"unsyx", "@empty.syx", "-o", "@out.bin"}, 1, "does not begin with F0"},
                     {{"unsyx", "@missing.syx"}, 1, "cannot read"},
                     {{"unsyx"}, 2, "no stream given"},
                 });
    EXPECT_FALSE(fs::exists(path("out.bin")));
}

// --- preset -----------------------------------------------------------------------------

TEST_F(Kv5ToolTest, PresetFactoryPrintsTheTextAndTableAndSavesTheFile)
{
    Result r = tool({"preset", "factory", "--type", "0", "--index", "0", "-o", "@p0.kv5"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string text =
        "KV5*(1,0)(1,3)(1,64)(1,0)(1,64)(1,100)(1,0)(1,64)(1,0)(1,0)(1,0)(1,0)(1,0)(1,84)(1,0)"
        "(1,0)(1,40)(1,0)(1,77)(1,50)(1,0)(1,4)(1,60)(1,20)(1,0)(1,64)(1,0)-";
    EXPECT_TRUE(r.out.starts_with(text + "\n"));
    // A row holds the position counted from 1, the parameter, its value, its controllers and,
    // where there is one, the meaning of the value. Row 3 is the third pair of the text, (1,64),
    // shown as NoteFlags 64.
    for (const char* row : {" 1  OscillatorMode     0      26/27/126/127  Mono\n",
                            " 3  NoteFlags          64     89             Lowest note priority, aftertouch off\n",
                            " 8  KeyOffAttack       64     30             on\n",
                            "26  ModWheelMode       64     31             ADSR Release\n",
                            "27  Controller3Mode    0      3              Normal\n"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
    // The head takes 4 characters, the 27 pairs 147, then come the closing dash and a null: 4 +
    // 147 + 1 + 1 = 153.
    EXPECT_EQ(read(path("p0.kv5")).size(), 153u);

    Result shown = tool({"preset", "show", "@p0.kv5"});
    EXPECT_EQ(shown.code, 0);
    // Showing the saved file must print exactly what the saving command printed, so nothing was
    // lost on the way through the file.
    EXPECT_EQ(shown.out, r.out);
    EXPECT_EQ(tool({"preset", "show", "@p0.kv5", "--text"}).out, text + "\n");
}

TEST_F(Kv5ToolTest, PresetFactoryTakesTheBankOfTheFirmwareType)
{
    // Preset 11 of the third bank stores FilterDcOffset 155 as it is.
    Result r = tool({"preset", "factory", "--type", "6", "--index", "11"});
    ASSERT_EQ(r.code, 0);
    // 155 is above the 127 that a MIDI controller value can reach, so this row also shows that the
    // listing does not cut it. Type 0 with the same index must print something else, or the type
    // would have no say in the choice of the bank.
    EXPECT_NE(r.out.find("15  FilterDcOffset     155"), std::string::npos) << r.out;
    EXPECT_NE(tool({"preset", "factory", "--type", "0", "--index", "11"}).out,
              r.out);
}

TEST_F(Kv5ToolTest, PresetShowMarksUnknownParameters)
{
    KV5Data program;
    ASSERT_TRUE(program.fromText(
        "KV5+(1,1)(0,0)(1,64)(1,0)(1,0)(1,300)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)"
        "(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,2)(1,3)-"));
    textFile("old.kv5", program.toText() + '\0');
    Result r = tool({"preset", "show", "@old.kv5"});
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(" 2  Waveform           ???    24 (x32)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 6  OutVolume          44     7\n"), std::string::npos);
    EXPECT_NE(r.out.find("25  DigitalFilterType  2      28             High Pass\n"), std::string::npos);
    EXPECT_NE(r.out.find("26  ModWheelMode       3      31             PWM 2, PWM 1\n"), std::string::npos);
}

TEST_F(Kv5ToolTest, PresetRefusesUnparsableFilesAndBadNumbers)
{
    textFile("short.kv5", "KV5*(");
    // The null is added to a std::string, because adding it to the bare literal would be pointer
    // arithmetic. Written inside the literal it would be lost, as the conversion to a string view
    // stops at the first null.
    textFile("blank.kv5", std::string("KV5* (1,0)-") + '\0');
    textFile("known2.kv5", std::string("KV5*(2,5)-") + '\0');
    // Has the 27 pairs of a complete preset but lacks the closing dash.
    textFile("nodash.kv5",
             "KV5*(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)"
             "(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)(1,0)");
    file("binary.kv5", Bytes(64, 0xFF));
    // Program 32 is the first past the list, and 4294967296 is 2 to the power of 32, one more than
    // 32 bits hold. The word "-1" has to be taken as the value of --seed and not as an option, or
    // the message would be a different one.
    expectErrors({
                     {{"preset", "show", "@short.kv5"}, 1, "short.kv5: The file is too short"},
                     {{"preset", "show", "@blank.kv5"}, 1, "blank.kv5: The file is not a KV5 preset."},
                     {{"preset", "show", "@known2.kv5"}, 1, "not a KV5 preset"},
                     {{"preset", "show", "@nodash.kv5"}, 1, "not a KV5 preset"},
                     {{"preset", "show", "@binary.kv5"}, 1, "not a KV5 preset"},
                     {{"preset", "show", "@missing.kv5"}, 1, "cannot read"},
                     {{"preset", "show"}, 2, "no preset file given"},
                     {{"preset", "factory", "--type", "3"}, 2, "give the firmware type"},
                     {{"preset", "factory", "--type", "7", "--index", "0"}, 2, "--type: expected"},
                     {{"preset", "factory", "--type", "3", "--index", "32"}, 2, "--index: expected a factory program 0..31"},
                     {{"preset", "random", "--seed", "-1"}, 2, "--seed: expected a number"},
                     {{"preset", "random", "--seed", "4294967296"}, 2, "--seed: expected a number"},
                 });
}

TEST_F(Kv5ToolTest, PresetRandomRepeatsForASeedAndLeavesController3ModeUnknown)
{
    // The run that saves and the run that only prints must agree, so -o has no influence on the
    // generated program or its listing.
    Result a = tool({"preset", "random", "--seed", "42", "-o", "@r.kv5"});
    Result b = tool({"preset", "random", "--seed", "42"});
    ASSERT_EQ(a.code, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, tool({"preset", "random", "--seed", "43"}).out);
    EXPECT_NE(a.out.find("27  Controller3Mode    ???"), std::string::npos);
    KV5Data saved;
    const Bytes bytes = read(path("r.kv5"));
    ASSERT_TRUE(saved.fromText(std::string(bytes.begin(), bytes.end() - 1)));
    EXPECT_TRUE(a.out.starts_with(saved.toText() + "\n"));

    // Without --seed the tool names the seed it used on standard error, which is what lets a user
    // make the same program again.
    Result unseeded = tool({"preset", "random", "--text"});
    EXPECT_EQ(unseeded.code, 0);
    EXPECT_TRUE(unseeded.err.starts_with("kv5tool preset: seed ")) << unseeded.err;
}

// --- map --------------------------------------------------------------------------------

TEST_F(Kv5ToolTest, MapFromImageWritesTheMapOfTheTypesFamily)
{
    Bytes image = makeImage();
    // Controller 7 gets the "Out Volume" code of each family, 0x23 in the general table and 0x27
    // in the speech table. Both types print the same name only if the type selects the map's
    // offset and its table together.
    image[kGeneralMapOffset + 7] = 0x23;
    image[kSpeechMapOffset + 7] = 0x27;
    file("image.bin", image);
    struct Case
    {
        std::string type;
        std::string output;
        int offset;
        std::string line7;
    };
    for (const Case& c : {Case{"3", "m.kv5_map", kGeneralMapOffset, "  7 Out Volume\n"},
                          Case{"4", "m.kv256_map", kSpeechMapOffset, "  7 Out Volume\n"}}) {
        SCOPED_TRACE(c.type);
        Result r = tool({"map", "from-image", "@image.bin", "--type", c.type, "-o", "@" + c.output});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(read(path(c.output)), Bytes(image.begin() + c.offset, image.begin() + c.offset + 128));

        Result shown = tool({"map", "show", "@" + c.output, "--type", c.type});
        ASSERT_EQ(shown.code, 0) << shown.err;
        // One line for each of the 128 controllers. Those other than 7 hold the family's
        // unassigned code, so the list begins with a dash for controller 0.
        EXPECT_EQ(std::count(shown.out.begin(), shown.out.end(), '\n'), 128);
        EXPECT_TRUE(shown.out.starts_with("  0 -\n"));
        EXPECT_NE(shown.out.find(c.line7), std::string::npos);
        // An image shows the same list as the map taken out of it.
        EXPECT_EQ(tool({"map", "show", "@image.bin", "--type", c.type}).out, shown.out);
    }
}

TEST_F(Kv5ToolTest, MapShowsCodesTheTableLacksAsNotAvailable)
{
    Bytes image = makeImage();
    // The general table has no function for 0x01. Inside an image this is tolerated: the line
    // shows N/A, the count goes to standard error and the exit code stays 0. A map file with codes
    // foreign to its table is refused instead.
    image[kGeneralMapOffset + 127] = 0x01;
    file("image.bin", image);
    Result r = tool({"map", "show", "@image.bin", "--type", "2"});
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("127 N/A\n"), std::string::npos);
    EXPECT_NE(r.err.find("1 controllers hold codes"), std::string::npos);
}

TEST_F(Kv5ToolTest, MapRefusesTypesWithoutAMapAndFilesOfTheWrongKind)
{
    file("image.bin", makeImage());
    file("general.kv5_map", Bytes(128, 0x3C));   // "Modulation Wheel" of the general table
    file("short.kv5_map", Bytes(100, 0x3C));
    file("speech.kv256_map", Bytes(128, 0x2B));  // the speech table's "-", no general code
    // The length decides what a file is taken for: 128 bytes make a map, 6144 an image, and 100
    // neither. The speech map has the right length but fails for type 2, because 0x2B is no code
    // of the general table. A missing or unsuitable type is wrong usage, code 2; trouble with the
    // file itself is code 1.
    expectErrors({
                     {{"map", "show", "@general.kv5_map"}, 2, "give the firmware type"},
                     {{"map", "show", "@general.kv5_map", "--type", "1"}, 2,
                      "firmware type 1 (Version 2.0) has no controller map"},
                     {{"map", "show", "@short.kv5_map", "--type", "2"}, 1,
                      "100 bytes; neither a map file (128 bytes) nor a firmware image"},
                     {{"map", "show", "@speech.kv256_map", "--type", "2"}, 1, "not every byte"},
                     {{"map", "show", "@missing", "--type", "2"}, 1, "cannot read"},
                     {{"map", "from-image", "@general.kv5_map", "--type", "2", "-o", "@m"}, 1,
                      "128 bytes; a firmware image holds exactly 6144 bytes"},
                     {{"map", "from-image", "@image.bin", "--type", "2"}, 2, "no output file given (-o FILE.kv5_map)"},
                     {{"map", "from-image", "@image.bin", "--type", "0", "-o", "@m"}, 2, "has no controller map"},
                 });
    EXPECT_FALSE(fs::exists(path("m")));
    // The speech file fits the speech family.
    EXPECT_EQ(tool({"map", "show", "@speech.kv256_map", "--type", "5"}).code, 0);
}

// --- say --------------------------------------------------------------------------------

TEST_F(Kv5ToolTest, SayPrintsNamesAndCodesWithTheShippedRules)
{
    Result r = tool({"say", "hello", "world"});
    ASSERT_EQ(r.code, 0) << r.err;
    const size_t firstEnd = r.out.find('\n');
    // Must stop the test when there is no line break: npos + 1 is 0, so the codes would silently
    // take the whole output.
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string names = r.out.substr(0, firstEnd);
    const std::string codes = r.out.substr(firstEnd + 1);
    EXPECT_FALSE(names.empty());
    // The expected codes are worked out from the printed names, so this check holds whatever
    // phonemes the shipped rules choose.
    PhonemeTranslator translator;
    EXPECT_EQ(codes, std::string(translator.phonemesToCodes(names, true)) + "\n");

    Result onlyCodes = tool({"say", "--codes", "hello", "world"});
    EXPECT_EQ(onlyCodes.out, codes);
}

TEST_F(Kv5ToolTest, SayUsesTheUsersRulesAndSets)
{
    // A rule gives left context, letters, right context and phonemes. In set One the B needs a
    // blank or the beginning of the text before it, so "ab" gives AY alone while "b a" gives BB1
    // AY. Set Two has no rule for B, which is passed over without an error.
    textFile("rules.txt", "[One]\n\"\",\"A\",\"\",\"AY\"\n\" \",\"B\",\"\",\"BB1\"\n"
                          "[Two]\n\"\",\"A\",\"\",\"AA\"\n");
    // The rule stands before any set name, so it belongs to no set and the file counts as having
    // none.
    textFile("norules.txt", "; nothing but a comment\n\"\",\"A\",\"\",\"AY\"\n");
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    };
    // Codes are two hexadecimal digits by default, so AY is 06, and a plain 6 with --decimal. Set
    // names match in upper or lower case. The word "--" ends the options, which makes "-a" a text
    // to speak.
    for (const Case& c : {
             Case{{"say", "--rules", "@rules.txt", "ab"}, "AA\n18\n"},       // the set named last is first
             Case{{"say", "--rules", "@rules.txt", "--set", "one", "ab"}, "AY\n06\n"},
             Case{{"say", "--rules", "@rules.txt", "--set", "ONE", "b", "a"}, "BB1 AY\n1C 06\n"},
             Case{{"say", "--rules", "@rules.txt", "--set", "One", "--decimal", "--codes", "a"}, "6\n"},
             Case{{"say", "--rules", "@rules.txt", "--", "-a"}, "AA\n18\n"},
         }) {
        SCOPED_TRACE(c.args.back());
        Result r = tool(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    expectErrors({
                     {{"say", "--rules", "@rules.txt", "--set", "Three", "a"}, 2,
                      "no rule set named 'Three'; the rules have: Two, One"},
                     {{"say", "--rules", "@missing.txt", "a"}, 1, "cannot read"},
                     {{"say", "--rules", "@norules.txt", "a"}, 1, "no rule sets"},
                     {{"say"}, 2, "no text given"},
                 });
}

TEST_F(Kv5ToolTest, SayTellsOfACutTextAndOfBadRulesOnce)
{
    // The names stop at 4095 characters: said, with exit code 1, after what there is.
    std::vector<std::string> words(2000, "hello");
    // 2000 words of 5 letters with 1999 blanks between them make 10000 + 1999 = 11999 characters,
    // the total in the message below.
    words.insert(words.begin(), "say");
    Result r = tool(words);
    EXPECT_EQ(r.code, 1);
    // Without a line break find() returns npos, the largest value, so this also checks that a line
    // of names was printed at all.
    EXPECT_LE(r.out.find('\n'), 4095u);
    EXPECT_NE(r.err.find("the names are cut at 4095 characters: only the first "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" of 11999 characters of the text are spoken"), std::string::npos)
        << r.err;

    // A rule with a context symbol the scheme lacks is told once, however long the text.
    textFile("bad.txt", "[T]\n\"*\",\"A\",\"\",\"EH\"\n\"\",\"A\",\"\",\"AY\"\n"
                        "\"\",\"B\",\"1\",\"EH\"\n");
    // The 300 letters a come to the rule with the bad left context again and again, yet its
    // message may appear once only. The b leads to the bad right context. Faulty rules do not end
    // the run, so the exit code stays 0.
    r = tool({"say", "--rules", "@bad.txt", "--codes", std::string(300, 'a'), "b"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Bad char in left rule: '*'\nBad char in right rule:'1'\n");
}
