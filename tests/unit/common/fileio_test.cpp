// Every reader of the user's files on what may stand at a path instead of a file, and at its
// size limit; the writer on links, devices, pipes, protected files and folders, long names,
// a file-size limit and a full disk.
#include "common/fileio.h"
#include "firmware/firmwarecatalogue.h"
#include "firmware/firmwaredrop.h"
#include "firmware/firmwarestream.h"
#include "mapping/controllermap.h"
#include "mapping/mapfile.h"
#include "resources/standinimages.h"
#include "sound/kv5data.h"
#include "sound/presetfile.h"
#include "speech/phonemetranslator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Follows links, which the link tests rely on to compare what a link shows with what its target
// holds.
std::vector<uint8_t> readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeRaw(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Looks the image up by its resource name. An unknown name gives an empty span and no error, so a
// misspelt name shows up only in what is built from it.
std::span<const uint8_t> standInImage(const char* resourceName)
{
    for (const StandInImage& image : standInImages())
        if (std::string_view(image.resourceName) == resourceName)
            return image.bytes;
    return {};
}

std::array<uint8_t, kFirmwareImageSize> sampleImage()
{
    std::array<uint8_t, kFirmwareImageSize> image{};
    std::span<const uint8_t> bytes = standInImage("IDR_FW_V25_BIN");
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

// Gives each test an empty folder named after the process and the test, and counts what is left in
// it, which is how the writer tests notice temporary files.
class ScratchFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() /
               ("kv5-fileio-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers come round again, so a folder of an earlier run that broke off may still
        // stand under this name.
        fs::remove_all(mDir);
        fs::create_directories(mDir);
    }
    void TearDown() override
    {
        // Restores the rights of the top folder only. A test that locks a folder inside it must
        // unlock that one itself, or an ordinary user cannot remove its contents here.
        fs::permissions(mDir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(mDir);
    }
    // Counts one level deep and takes links, pipes and devices as entries like files.
    [[nodiscard]] size_t entriesInFolder() const
    {
        return static_cast<size_t>(
            std::distance(fs::directory_iterator(mDir), fs::directory_iterator()));
    }
    fs::path mDir;
};

// What a reader made of a path: taken or not, and what it said.
struct Outcome
{
    bool taken = false;
    std::string message;
};

// One row of the reader table: how to make a file the reader takes, how to call it, and what it is
// expected to do at the edges. The two functions bring readers with different result types to one
// shape, so that a single test body serves them all.
struct Reader
{
    const char* name;
    const char* fileName; // where the reader looks (the catalogue looks for its own names)
    size_t limit;
    bool takesEmpty;
    // True for a reader that still succeeds when the file is one byte past the limit, false for
    // one that refuses it.
    bool takesOverLimit;
    bool namesThePath; // whether its reason names the file (else the caller puts the name in)
    // The bytes of a file the reader takes, of the given size (the limit).
    std::function<std::vector<uint8_t>(size_t)> content;
    std::function<Outcome(const fs::path&)> read;
};

// Takes the bytes of a default preset and fills up with zeros to the size asked for, so the file
// starts with a real preset even at the limit.
std::vector<uint8_t> presetOfSize(size_t size)
{
    KV5Data program;
    std::vector<uint8_t> bytes = presetFileBytes(program);
    bytes.resize(size, 0);
    return bytes;
}

// Serves both sides of the map row: its bytes are the contents of the file, and a second one is
// the map that the file is read into.
ControllerMap speechTableMap()
{
    ControllerMap map;
    map.loadFromImage(4, standInImage("IDR_FW_SP0256_BIN_REG"));
    return map;
}

const Reader kReaders[] = {
    {"readFileBytes", "file", 64, true, true, false,
     [](size_t size) { return std::vector<uint8_t>(size, 7); },
     [](const fs::path& path) {
         std::vector<uint8_t> bytes;
         FileResult read = readFileBytes(path.string(), 64, bytes);
         // Success alone is not enough: for the 65-byte file this row counts as taken only if no
         // more than 64 bytes came back.
         return Outcome{read.ok && bytes.size() <= 64, read.error};
     }},
    {"preset", "a.kv5", kPresetFileMaxBytes, false, true, false, presetOfSize,
     [](const fs::path& path) {
         KV5Data program;
         PresetLoadResult read = readPresetFile(path.string(), program);
         return Outcome{read.ok(), read.reason()};
     }},
    {"map", "a.kv256_map", ControllerMap::kEntryCount, false, false, true,
     [](size_t) {
         // The size asked for is ignored, since the bytes of a map have a fixed length that should
         // equal the limit of the row.
         const auto bytes = speechTableMap().bytes();
         return std::vector<uint8_t>(bytes.begin(), bytes.end());
     },
     [](const fs::path& path) {
         ControllerMap map = speechTableMap();
         MapFileResult read = readMapFile(path.string(), map);
         return Outcome{read.ok, read.reason};
     }},
    {"dropped firmware", "dropped.syx", kStreamLengthRepeated, false, false, true,
     [](size_t) { return encodeFirmwareStream(sampleImage(), kSpeedSafe); },
     [](const fs::path& path) {
         DroppedFirmware dropped = loadDroppedFile(path.string());
         return Outcome{dropped.entry != nullptr, dropped.reason};
     }},
    {"user firmware image", "IDR_FW_V25_BIN.bin", kFirmwareImageSize, false, false, true,
     [](size_t) {
         auto image = sampleImage();
         return std::vector<uint8_t>(image.begin(), image.end());
     },
     [](const fs::path& path) {
         // The catalogue is given a folder and not a file, so the row's file name must be one that
         // it looks for by itself.
         FirmwareCatalogue catalogue = loadCatalogue(path.parent_path().string());
         std::string notes;
         // The reason may stand in any of the notes, so they are joined into one text to search.
         for (const std::string& note : catalogue.notes)
             notes += note;
         // An entry is there even without the user's file, so the test for having taken it is
         // whether the entry's source is this very path.
         return Outcome{catalogue.entries.at(3)->sourcePath == path.string(), notes};
     }},
    {"speech rules", "TTSRules.txt", PhonemeTranslator::kMaxRulesFileBytes, true, false, false,
     [](size_t size) {
         // One short rule set, then spaces after the semicolon up to the size asked for, so the
         // text stays valid while it grows to the limit.
         std::string text = "[English]\n\"\",\"A\",\"\",\"AE\"\n;";
         text.resize(size, ' ');
         return std::vector<uint8_t>(text.begin(), text.end());
     },
     [](const fs::path& path) {
         PhonemeTranslator translator;
         FileResult read = translator.loadRulesFile(path.string());
         return Outcome{read.ok, read.error};
     }},
};

class ReaderTest : public ScratchFolder, public ::testing::WithParamInterface<Reader>
{
protected:
    // Reads on another thread, so that a reader that waits for a writer fails the test instead
    // of hanging it: a writer is then let in to release it.
    Outcome readPromptly(const fs::path& path)
    {
        auto reading = std::async(std::launch::async, [&] { return GetParam().read(path); });
        // Twenty seconds is far more than any of these reads needs, so running out of time means
        // that the reader is blocked.
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << GetParam().name << " waits on " << path;
            // Opening a pipe for writing without waiting succeeds only if a reader is there. That
            // lets the blocked open return, and closing our end then gives the reader an end of
            // file. Without it the get() below would never come back.
            const int release = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (release >= 0)
                ::close(release);
        }
        return reading.get();
    }
};

void PrintTo(const Reader& reader, std::ostream* out)
{
    *out << reader.name;
}

} // namespace

TEST_P(ReaderTest, RefusesWhatIsNoRegularFileAtOnceAndKeepsItsLimit)
{
    const Reader& reader = GetParam();
    const fs::path path = mDir / reader.fileName;
    struct Case
    {
        const char* what;
        std::function<void()> make;
        const char* says; // part of the reason given
    };
    // Each maker puts something else at the same path. The pipe has no writer, so a plain open for
    // reading would wait; the device delivers zeros without end, so it has to be refused for its
    // kind and not for its contents.
    const Case refused[] = {
        {"named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, "named pipe"},
        {"folder", [&] { fs::create_directory(path); }, "Is a directory"},
        {"device", [&] { fs::create_symlink("/dev/zero", path); }, "character device"},
        {"dangling link", [&] { fs::create_symlink(mDir / "nowhere", path); },
         "No such file or directory"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Removes a link itself and not what it points to, so the system's device is not touched.
        // It also clears a folder, which a plain overwrite could not.
        fs::remove_all(path);
        c.make();
        const Outcome outcome = readPromptly(path);
        EXPECT_FALSE(outcome.taken);
        EXPECT_NE(outcome.message.find(c.says), std::string::npos) << outcome.message;
        if (reader.namesThePath) {
            EXPECT_NE(outcome.message.find(path.string()), std::string::npos) << outcome.message;
        }
    }

    struct SizeCase
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool taken;
    };
    // Exactly one byte past the limit, the smallest file that is too long: for readFileBytes, 64
    // bytes of value 7 and then a zero, 65 in all.
    std::vector<uint8_t> over = reader.content(reader.limit);
    over.push_back(0);
    const SizeCase sizes[] = {
        {"empty", {}, reader.takesEmpty},
        {"at the limit", reader.content(reader.limit), true},
        {"over the limit", over, reader.takesOverLimit},
    };
    // These cases look only at whether the file was taken; the message is shown to explain a
    // mismatch and is not checked.
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        writeRaw(path, c.bytes);
        const Outcome outcome = readPromptly(path);
        EXPECT_EQ(outcome.taken, c.taken) << outcome.message;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, ReaderTest, ::testing::ValuesIn(kReaders),
                         [](const auto& test) {
                             std::string name = test.param.name;
                             // Test names may hold only letters, digits and underscores, so
                             // "dropped firmware" becomes "dropped_firmware".
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

using FileWriteTest = ScratchFolder;

namespace {

// Each writer of the program's files, writing to a path.
struct Writer
{
    const char* name;
    std::function<FileResult(const std::string&, WriteOptions)> write;
};

// Ends in a zero byte, which a writer that treated the contents as a C string would lose.
const std::vector<uint8_t> kNewBytes{'n', 'e', 'w', 0};

std::vector<Writer> writers()
{
    // Static because the returned functions use both objects without capturing them, and are
    // called after this function has returned.
    static const KV5Data program;
    static const ControllerMap map = speechTableMap();
    return {
        {"writeFileAtomically",
         [](const std::string& path, WriteOptions options) {
             return writeFileAtomically(path, kNewBytes, options);
         }},
        {"preset",
         [](const std::string& path, WriteOptions options) {
             return writePresetFile(path, program, options);
         }},
        {"map",
         [](const std::string& path, WriteOptions options) {
             // The map writer has a result type of its own; only success and reason are carried
             // over. Tests that run over all writers therefore go by the message and not by the
             // problem code.
             MapFileResult written = writeMapFile(path, map, options);
             return FileResult{written.ok, written.reason};
         }},
    };
}

// While it lives, file access is checked as for an ordinary user, so that a test run by the
// superuser sees a folder without write permission as a user does. Per thread.
class AsOrdinaryUser
{
public:
    // Changes only the identity used for file access, and only if the process runs as the
    // superuser. Leaving user 0 this way also takes away the superuser's power to pass over file
    // permissions; going back to 0 restores it. For any other user both steps do nothing.
    AsOrdinaryUser() : mWasRoot(::geteuid() == 0)
    {
        if (mWasRoot)
            ::setfsuid(65534);
    }
    ~AsOrdinaryUser()
    {
        if (mWasRoot)
            ::setfsuid(0);
    }

private:
    bool mWasRoot;
};

} // namespace

TEST_F(FileWriteTest, WritesThroughLinksAndRefusesWhatIsNoRegularFile)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        // Every writer uses the same names, and the entry count below must not include what the
        // one before it left.
        fs::remove_all(mDir);
        fs::create_directories(mDir);

        // A link is kept and its target takes the new contents.
        writeRaw(mDir / "target", {'o', 'l', 'd'});
        // The target is given relative to the link. A writer that resolves the link itself must
        // start from the link's folder and not from the working directory.
        fs::create_symlink("target", mDir / "link");
        ASSERT_TRUE(writer.write((mDir / "link").string(), {}).ok);
        // Renaming a new file onto the path would have put a regular file where the link was.
        EXPECT_TRUE(fs::is_symlink(mDir / "link"));
        EXPECT_EQ(readAll(mDir / "target"), readAll(mDir / "link"));
        // Each writer produces different bytes, so the check is only that the old ones are gone.
        EXPECT_NE(readAll(mDir / "target"), (std::vector<uint8_t>{'o', 'l', 'd'}));
        // A link to a file still to be made makes it.
        fs::create_symlink("made", mDir / "new-link");
        ASSERT_TRUE(writer.write((mDir / "new-link").string(), {}).ok);
        EXPECT_TRUE(fs::is_symlink(mDir / "new-link"));
        // symlink_status does not follow links, so this shows that a real file was made under the
        // target's name.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(mDir / "made")));

        // A pipe, a device and a folder stay what they are; nothing is left beside them.
        ASSERT_EQ(::mkfifo((mDir / "pipe").c_str(), 0644), 0);
        fs::create_directory(mDir / "folder");
        // Making a device node takes special rights. Where they are given, a writer that wrongly
        // replaced the device would hit only this one in the scratch folder.
        const bool ownDevice =
            ::mknod((mDir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        if (!ownDevice) // without the right to make one, a link to the system's own
            fs::create_symlink("/dev/null", mDir / "device");
        // Counted once everything is set up, so that any later difference comes from the refused
        // writes.
        const size_t entries = entriesInFolder();
        for (const char* name : {"pipe", "device", "folder"}) {
            // Runs on the test's own thread: nobody reads from the pipe, so a writer that simply
            // opened it for writing would wait here.
            const FileResult written = writer.write((mDir / name).string(), {});
            EXPECT_FALSE(written.ok) << name;
            EXPECT_NE(written.error.find(name == std::string("folder") ? "Is a directory"
                                                                        : "Not a regular file"),
                      std::string::npos)
                << written.error;
        }
        EXPECT_EQ(fs::status(mDir / "pipe").type(), fs::file_type::fifo);
        // status follows links, so this holds for a device of our own as well as for a link to the
        // system's.
        EXPECT_EQ(fs::status(mDir / "device").type(), fs::file_type::character);
        EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
        EXPECT_EQ(entriesInFolder(), entries);
    }
}

TEST_F(FileWriteTest, ProtectedFilesNeedForceAndEveryReplacedFileKeepsItsMode)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const fs::path path = mDir / (std::string(writer.name) + ".file");

        writeRaw(path, {'o', 'l', 'd'});
        ::chmod(path.c_str(), 0640);
        // The superuser may keep another user's file theirs.
        const bool mayGiveAway = ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
        ASSERT_TRUE(writer.write(path.string(), {}).ok);
        // 0640 is not the mode a new file gets under the common masks (022 gives 0644), so finding
        // it again shows that the mode was carried over from the old file.
        EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0640));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        if (mayGiveAway) {
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_EQ(info.st_gid, 65534u);
        }

        ::chmod(path.c_str(), 0444);
        // What this writer produced in the first write. It serves as the expected contents later,
        // since each writer makes different bytes.
        const std::vector<uint8_t> before = readAll(path);
        writeRaw(path, {'o', 'l', 'd'});
        const FileResult refused = writer.write(path.string(), {});
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.error.find("write-protected"), std::string::npos) << refused.error;
        EXPECT_EQ(readAll(path), (std::vector<uint8_t>{'o', 'l', 'd'}));

        ASSERT_TRUE(writer.write(path.string(), WriteOptions{true}).ok);
        EXPECT_EQ(readAll(path), before);
        // Forcing the write must not leave the file writable: it ends with the mode it had before.
        EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0444));
    }
}

TEST_F(FileWriteTest, WritesInPlaceWhereTheFolderTakesNoNewFileOrTheFileHasMoreNames)
{
    // A file of a folder that only lets its files be written.
    const fs::path folder = mDir / "locked";
    // Locked below with mode 0555, this folder takes no new entry, so no temporary file can be
    // made in it and renamed. The file itself has mode 0666 and stays writable, which leaves
    // writing in place as the only way.
    fs::create_directory(folder);
    const fs::path path = folder / "map.kv256_map";
    writeRaw(path, {'o', 'l', 'd'});
    ::chmod(path.c_str(), 0666);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Remembered because a file that was replaced by another would have a different inode, even
    // with the same name and contents.
    const ino_t inode = info.st_ino;
    ::chmod(folder.c_str(), 0555);
    {
        // The block ends the borrowed identity before the checks, and before the folder is
        // unlocked, which only its owner or the superuser may do.
        AsOrdinaryUser user;
        const FileResult written = writeFileAtomically(path.string(), kNewBytes);
        EXPECT_TRUE(written.ok) << written.error;
    }
    EXPECT_EQ(readAll(path), kNewBytes);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The same inode proves that the old file was written into and not swapped for a new one.
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    ::chmod(folder.c_str(), 0755);

    // A file with a second name: both names see the new contents.
    writeRaw(mDir / "first", {'o', 'l', 'd'});
    fs::create_hard_link(mDir / "first", mDir / "second");
    ASSERT_TRUE(writeFileAtomically((mDir / "first").string(), kNewBytes).ok);
    EXPECT_EQ(readAll(mDir / "second"), kNewBytes);
    // Equal contents could also come from two separate files; the count shows that both names
    // still belong to one.
    EXPECT_EQ(fs::hard_link_count(mDir / "first"), 2u);
}

namespace {

// A file system of its own, small enough to fill; taken down again with the test.
class SmallDisk
{
public:
    // Mounting takes rights that an ordinary user lacks, so a failure is no error here: the object
    // remembers the reason and the test skips itself.
    explicit SmallDisk(fs::path at) : mAt(std::move(at))
    {
        fs::create_directories(mAt);
        // The memory-backed disk holds 256 KiB, so a few dozen small writes fill it, and the real
        // disk is never near full.
        mMounted = ::mount("tmpfs", mAt.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=256k,mode=0777") == 0;
        if (!mMounted)
            mWhy = std::strerror(errno);
    }
    ~SmallDisk()
    {
        // Detaches the mount even if something on it is still open. This must happen before the
        // test's folder is removed, and it does, because the object lives inside the test body and
        // the folder goes in TearDown.
        if (mMounted)
            ::umount2(mAt.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same place a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    [[nodiscard]] bool mounted() const { return mMounted; }
    [[nodiscard]] const std::string& why() const { return mWhy; }
    // Takes every block that is left.
    void fill() const
    {
        const int fd = ::open((mAt / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Whole blocks fill the disk quickly. Each loop ends when write takes nothing more, which
        // on a full disk means that it fails.
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // The last block may have gone in part.
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    fs::path mAt;
    bool mMounted = false;
    std::string mWhy;
};

// Makes bytes that differ at every position for different seeds: seed 1 gives 1, 8, 15 and seed 2
// gives 2, 9, 16. The values repeat only after 256 bytes, so a mix of old and new contents, or a
// shifted part, cannot pass for either.
std::vector<uint8_t> patterned(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

} // namespace

TEST_F(FileWriteTest, AFullDiskRefusesTheWriteAndKeepsTheOldFileWhereverItIsWritten)
{
    struct Case
    {
        const char* name;
        const char* how; // "hard link", "locked folder" (in place) or "plain" (beside it)
        size_t oldSize;  // as a firmware stream and a MIDI file of the failed writes
        size_t newSize;
        bool fits; // a shorter file needs no new blocks and goes in
    };
    // In blocks of 4096 bytes, 7206 bytes take 2 and 21606 take 6. Growing from 2 to 6 needs four
    // blocks that a full disk does not have, while shrinking from 6 to 2 fits in what the file
    // already holds. The plain file is written beside the old one and so needs room for all of the
    // new contents.
    const Case cases[] = {
        {"second name, longer", "hard link", 7206, 21606, false},
        {"second name, shorter", "hard link", 21606, 7206, true},
        {"locked folder, longer", "locked folder", 4096, 9000, false},
        {"locked folder, shorter", "locked folder", 9000, 100, true},
        {"plain file, longer", "plain", 7206, 21606, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and unmounted at the end of it, so every case starts with an
        // empty disk at the same path.
        const SmallDisk disk(mDir / "disk");
        if (!disk.mounted())
            GTEST_SKIP() << "a small tmpfs to fill cannot be mounted here (" << disk.why()
                         << "): the full-disk cases need one";
        // A folder inside the disk keeps the filler and the second name out of the final count,
        // which expects the one file alone.
        const fs::path folder = mDir / "disk" / "files";
        fs::create_directory(folder);
        const fs::path path = folder / "kv5.syx";
        const std::vector<uint8_t> oldBytes = patterned(c.oldSize, 1);
        const std::vector<uint8_t> newBytes = patterned(c.newSize, 2);
        writeRaw(path, oldBytes);
        ::chmod(path.c_str(), 0666);
        const std::string how = c.how;
        if (how == "hard link")
            fs::create_hard_link(path, mDir / "disk" / "second-name.syx");
        // Only after the old file and its second name are in place, since both must exist before
        // the room runs out.
        disk.fill();
        if (how == "locked folder")
            ::chmod(folder.c_str(), 0555);
        FileResult written;
        {
            // The locked folder holds the superuser back too.
            std::optional<AsOrdinaryUser> user;
            if (how == "locked folder")
                user.emplace();
            written = writeFileAtomically(path.string(), newBytes);
        }
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(written.ok, c.fits) << written.error;
        // The file is either all new or all old. A write in place that stopped halfway would leave
        // a mixture and fail here.
        EXPECT_EQ(readAll(path), c.fits ? newBytes : oldBytes);
        if (!c.fits) {
            // Position 0 means that the message opens with the system's own text for a full disk;
            // more may follow.
            EXPECT_EQ(written.error.find(std::strerror(ENOSPC)), 0u) << written.error;
            if (how != "plain") {
                // Only a write in place puts the old contents at risk, so only there must the
                // message also say what became of them.
                EXPECT_NE(written.error.find("left as it was"), std::string::npos) << written.error;
            }
        }
        if (how == "hard link") {
            EXPECT_EQ(readAll(mDir / "disk" / "second-name.syx"), readAll(path));
        }
        // Nothing is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

TEST_F(FileWriteTest, LongNamesAndAFileSizeLimitLeaveNoTemporaryFile)
{
    // The longest name a folder takes, less one.
    const fs::path longName = mDir / std::string(254, 'k');
    ASSERT_TRUE(writeFileAtomically(longName.string(), kNewBytes).ok);
    EXPECT_EQ(readAll(longName), kNewBytes);
    EXPECT_EQ(entriesInFolder(), 1u);

    // As `ulimit -f` would: the write fails, the program goes on, the old file stays.
    const fs::path path = mDir / "big.syx";
    writeRaw(path, {'o', 'l', 'd'});
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Lowers only the soft limit. The hard limit stays, so an ordinary user can raise the soft one
    // again afterwards.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // 5000 bytes run into the limit of 1000. The system then also sends SIGXFSZ, which ends a
    // process by default, so the test gets past this line only if that signal is kept from doing
    // so.
    const FileResult written = writeFileAtomically(path.string(), std::vector<uint8_t>(5000, 1));
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(written.ok);
    // The whole message and not just its start: the old file was never opened for writing, so
    // there is nothing to add about its state.
    EXPECT_EQ(written.error, std::strerror(EFBIG));
    EXPECT_EQ(readAll(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The long-named file from above and this one; a half-written temporary file would be a third.
    EXPECT_EQ(entriesInFolder(), 2u);
}

TEST_F(FileWriteTest, WriteThenReadRoundTripsAndFailuresGiveTheReason)
{
    const std::string path = (mDir / "a.kv5").string();
    ASSERT_TRUE(writeFileAtomically(path, kNewBytes).ok);
    std::vector<uint8_t> back;
    ASSERT_TRUE(readFileBytes(path, 1024, back).ok);
    EXPECT_EQ(back, kNewBytes);
    // A new file gets the usual permissions, not those of a private temporary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can only be read by setting it, hence the two calls above. With a mask of 022 the
    // file must have 0644; a temporary file made for its owner alone would show 0600.
    EXPECT_EQ(static_cast<mode_t>(fs::status(path).permissions()), 0666 & ~mask);

    FileResult missing = readFileBytes((mDir / "none").string(), 10, back);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "No such file or directory");
    EXPECT_EQ(missing.problem, FileProblem::Missing);
    // The writer does not make missing folders; it reports them with the same text as a missing
    // file.
    FileResult noFolder = writeFileAtomically((mDir / "no" / "x").string(), kNewBytes);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(noFolder.error, "No such file or directory");
}
