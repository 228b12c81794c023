/*
 * Runs the settings page against virtual MIDI devices, a settings store in memory and a clock that
 * moves when a test moves it. PageRig wires these together in the order the page needs, and its
 * helpers act on the page's controls as a user would. Most tests replace the start of an upload
 * with a recorder and decode the captured stream to see what the instrument would receive. The
 * tests of the update itself leave the real upload in place and advance it with tick(). Firmware
 * files come from a temporary folder that belongs to the rig, and initPage() reads that folder
 * again when a test has put an image there.
 */
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarestream.h"
#include "firmware/firmwareupload.h"
#include "firmware/tabsettings.h"
#include "widgets/activitylight.h"
#include "mapping/controllermap.h"
#include "midi/midiclock.h"
#include "midi/mididevicemanager.h"
#include "midi/virtualmidiplatform.h"
#include "settings/memorysettingsstore.h"
#include "midi/dlgbridge.h"
#include "common/noticesink.h"
#include "widgets/ocheckbox.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class RecordingNotices : public NoticeSink
{
public:
    void showNotice(const std::string& text) override { notices.push_back(text); }
    std::vector<std::string> notices;
};

class CountingBridge : public DlgBridge
{
public:
    void noteOn(int, int, bool&) override {}
    void noteOff(int, int, bool&) override {}
    void allNotesOff() override { ++allOff; }
    void repaint() override {}
    int allOff = 0;
};

class TestClock : public MidiClock
{
public:
    [[nodiscard]] uint64_t nowMicroseconds() const override { return now; }
    // Starts at one second and stands still until a test moves it, so timings in these tests do
    // not depend on the speed of the machine.
    uint64_t now = 1'000'000;
};

struct Question
{
    QString caption;
    QString text;
    TabSettings::Answer defaultAnswer;
};

// The page as the window builds it: the lists first, the manager over them, then the page's
// initialisation.
struct PageRig
{
    // The order matters. The page comes first because the manager is built over the page's device
    // lists, and the devices must be added before they are enumerated. The question and map
    // callbacks are set before initPage(), so that loading the first firmware already reaches
    // them.
    explicit PageRig(MemorySettingsStore& settings) : store(settings), platform(&clock)
    {
        platform.addDevice(MidiDirection::input, "Keys");
        platform.addDevice(MidiDirection::output, "Synth A");
        platform.addDevice(MidiDirection::output, "KV5");
        page = std::make_unique<TabSettings>(store, bridge, notices, map);
        page->setQuestion(
            [this](const QString& caption, const QString& text, TabSettings::Answer defaultAnswer) {
                questions.push_back({caption, text, defaultAnswer});
                return answer;
            });
        page->setMapReloaded([this] { ++mapReloads; });
        manager = std::make_unique<MidiDeviceManager>(platform, store, clock, page->selectors());
        manager->enumerateDevices();
        page->attach(*manager, clock);
        page->initPage(folder.path().toStdString());
    }
    // Takes things down against the order of building. The page lets go of the manager first, then
    // the manager goes while the lists it writes to still exist, and the page goes last. The
    // implicit order of the members would give no chance to detach.
    ~PageRig()
    {
        page->detach();
        manager.reset();
        page.reset();
    }

    template <class T> T* control(int id) const
    {
        return page->findChild<T*>(QStringLiteral("ctl%1").arg(id));
    }
    // Acts as a user's choice: setCurrentIndex alone does not emit activated, so the signal is
    // sent by hand. Without it the page would show the new entry and not act on it.
    void choose(int id, int position)
    {
        QComboBox* combo = control<QComboBox>(id);
        combo->setCurrentIndex(position);
        emit combo->activated(position);
    }
    void chooseFirmware(const char* name)
    {
        QComboBox* combo = control<QComboBox>(TabSettings::kIdFirmware);
        const int position = combo->findText(QString::fromLatin1(name));
        // findText gives -1 for a name that is not in the list. The check stops this helper there,
        // before -1 could be passed on as a choice that clears the box.
        QVERIFY(position >= 0);
        choose(TabSettings::kIdFirmware, position);
    }
    // Setting a field's text from code does not emit editingFinished, so the signal follows by
    // hand, as if the user had left the field. That is when the tests expect limits to be applied.
    void type(int id, const QString& text)
    {
        QLineEdit* field = control<QLineEdit>(id);
        field->setText(text);
        emit field->editingFinished();
    }
    QString fieldText(int id) const { return control<QLineEdit>(id)->text(); }
    // Captures the stream the update would send, as the window's start does.
    void captureUploads()
    {
        // The bytes are copied because the span merely views the page's data. Since this replaces
        // the real start, nothing is sent and no upload becomes active; tests that watch progress
        // must not call it.
        page->setStartFirmwareUpload([this](std::span<const uint8_t> stream, bool, int) {
            uploads.emplace_back(stream.begin(), stream.end());
        });
    }
    void tick()
    {
        // Moves time on by 20 ms, then lets the manager do its work, then the upload, both with
        // the same time. A loop of 5000 ticks therefore covers 100 simulated seconds.
        clock.now += 20'000;
        manager->pump(clock.now);
        page->upload()->uploadTick(clock.now);
    }

    MemorySettingsStore& store;
    CountingBridge bridge;
    RecordingNotices notices;
    ControllerMap map;
    TestClock clock;
    VirtualMidiPlatform platform;
    QTemporaryDir folder;
    std::unique_ptr<TabSettings> page;
    std::unique_ptr<MidiDeviceManager> manager;
    std::vector<Question> questions;
    bool answer = true;
    int mapReloads = 0;
    std::vector<Bytes> uploads;
};

// Fills the image with a pattern that repeats every 251 bytes, for example 0, 7, 14 and, at index
// 36, 252 % 251 = 1. Neighbouring bytes differ, so bytes that were shifted or swapped in transit
// show up in a comparison.
Bytes testImage()
{
    Bytes image(kFirmwareImageSize);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>((i * 7) % 251);
    }
    return image;
}

void writeFile(const QString& path, const Bytes& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Returns no bytes when the file cannot be opened, which a comparison with a real stream then
// reports as a difference.
Bytes readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

// Decodes a captured stream back into an image so that tests can look at single bytes. A stream
// that fails its check does not stop the test here: the reason is logged, and the caller's
// comparison has to catch it.
std::array<uint8_t, kFirmwareImageSize> decoded(const Bytes& stream)
{
    std::array<uint8_t, kFirmwareImageSize> image{};
    const StreamCheck check = decodeFirmwareStream(stream, image);
    if (!check.ok) {
        qWarning("stream: %s", check.reason.c_str());
    }
    return image;
}

} // namespace

class TabSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void devicesAreRestoredByNameAndAChoiceOpensTheDevice();
    void optionsAreStoredWhenThePageGoes();
    void aStoredSpeedModeOutsideTheListIsTheOneShownAndUsed_data();
    void aStoredSpeedModeOutsideTheListIsTheOneShownAndUsed();
    void selectingAFirmwareShowsItsSettingsAndLoadsItsMap();
    void typedNumbersAreLimited_data();
    void typedNumbersAreLimited();
    void theVoiceIndexStaysBelowTheVoiceCount();
    void editedSettingsReachTheStreamOfTheUpdate();
    void aStandInIsSentOnlyAfterTheUserAgrees();
    void anUpdateAsksFirstWhenOtherProgramsSendToOutput1();
    void aUserImageReplacesTheStandInAndIsSentWithoutQuestion();
    void aFileOfAnotherSizeChangesNothing();
    void aDroppedImageIsKeptAsSyxAndFlashedAfterYes();
    void aDroppedStreamIsSentAsItWasRead();
    void aFileChosenToFlashIsOfferedAsADroppedOne();
    void aFileDroppedOnANumberFieldIsOfferedForFlashing();
    void aChannelByteOutsideTheListShowsNoChannelAndIsKept();
    void theUpdateRunsWithProgressAndResultAndBlocksTheReset();
    void anotherFirmwareKeepsTheSettingsEntered();
    void afterAnUpdateAHintSaysWhenOutput1MissesTheNewChannel();
};

void TabSettingsTest::devicesAreRestoredByNameAndAChoiceOpensTheDevice()
{
    MemorySettingsStore store;
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    store.putString("LAST_IN_DEVICE1", "NAME", "Keys");
    PageRig rig(store);
    QCOMPARE(rig.control<QComboBox>(TabSettings::kIdOutput1Device)->currentText(),
             QStringLiteral("KV5"));
    QVERIFY(rig.manager->output1().isOpen());
    QCOMPARE(rig.manager->output1().name(), std::string("KV5"));
    QVERIFY(rig.manager->input1().isOpen());
    QCOMPARE(rig.control<QComboBox>(TabSettings::kIdInput1Channel)->count(), 18);
    QCOMPARE(rig.control<QComboBox>(TabSettings::kIdOutput1Channel)->count(), 16);

    rig.choose(TabSettings::kIdOutput1Device,
               rig.control<QComboBox>(TabSettings::kIdOutput1Device)->findText("Synth A"));
    QCOMPARE(rig.manager->output1().name(), std::string("Synth A"));
    // The list position and the channel both count from 0, so position 4 is channel 4 in the
    // manager.
    rig.choose(TabSettings::kIdOutput1Channel, 4);
    QCOMPARE(rig.manager->output1().channel(), 4);

    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdAllNotesOff), Qt::LeftButton);
    QCOMPARE(rig.bridge.allOff, 1);
}

void TabSettingsTest::optionsAreStoredWhenThePageGoes()
{
    MemorySettingsStore store;
    {
        PageRig rig(store);
        QVERIFY(!rig.page->bypassMidiControllers());
        QCOMPARE(rig.control<QComboBox>(TabSettings::kIdSpeed)->currentIndex(), 1);
        rig.control<OCheckBox>(TabSettings::kIdBypass)->click();
        QVERIFY(rig.page->bypassMidiControllers());
        rig.control<OCheckBox>(TabSettings::kIdNoReset)->click();
        rig.choose(TabSettings::kIdSpeed, 2);
        // The block ends here so that the rig is destroyed and the page stores its options. The
        // store lives outside the block and is read afterwards, and the second rig is built from
        // it.
        rig.chooseFirmware("Version 2.5");
    }
    QCOMPARE(store.getInt("SETTINGS", "BYPASS_MIDI_CONTROLLER", 0), 1);
    QCOMPARE(store.getInt("FIRMWARE", "NO_RESET_BEFORE_UPDATE", 0), 1);
    // The fallback 1 differs from the expected 2, so a value that was never stored cannot pass.
    // The same holds for the two options above, with 0 against 1.
    QCOMPARE(store.getInt("FIRMWARE", "SPEED_MODE", 1), 2);
    PageRig again(store);
    QCOMPARE(again.page->firmwareType(), 3);
    QVERIFY(again.control<OCheckBox>(TabSettings::kIdNoReset)->isChecked());
}

void TabSettingsTest::aStoredSpeedModeOutsideTheListIsTheOneShownAndUsed_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("used"); // 0 "fast", 1 "normal", 2 "safe"
    // A stored mode outside 0 to 2 moves to the nearest end, so -1 becomes "fast" and 7 becomes
    // "safe". A mode inside the range stays as it is.
    QTest::newRow("-1") << -1 << 0;
    QTest::newRow("7") << 7 << 2;
    QTest::newRow("normal") << 1 << 1;
}

void TabSettingsTest::aStoredSpeedModeOutsideTheListIsTheOneShownAndUsed()
{
    QFETCH(int, stored);
    QFETCH(int, used);
    MemorySettingsStore store;
    store.putInt("FIRMWARE", "SPEED_MODE", stored);
    {
        PageRig rig(store);
        QCOMPARE(rig.control<QComboBox>(TabSettings::kIdSpeed)->currentIndex(), used);
        std::vector<int> modes;
        std::vector<size_t> sizes;
        rig.page->setStartFirmwareUpload([&](std::span<const uint8_t> stream, bool, int mode) {
            modes.push_back(mode);
            sizes.push_back(stream.size());
        });
        QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
        // The stream's layout and the pauses between its pieces both follow the mode shown.
        QCOMPARE(modes, std::vector<int>{used});
        // The fast mode has its own stream length, while "normal" and "safe" share the longer one.
        // The length alone cannot tell those two apart, so the mode passed to the upload is
        // checked as well.
        QCOMPARE(sizes, std::vector<size_t>{
                            size_t(used == 0 ? kStreamLengthFast : kStreamLengthRepeated)});
    }
    // The corrected mode is what gets stored when the page goes, so -1 in the store has become 0
    // by then.
    QCOMPARE(store.getInt("FIRMWARE", "SPEED_MODE", 1), used);
}

void TabSettingsTest::selectingAFirmwareShowsItsSettingsAndLoadsItsMap()
{
    MemorySettingsStore store;
    PageRig rig(store);
    QCOMPARE(rig.page->firmwareType(), 2); // "LAST_SEL" starts at 2
    // Building the page may already have reported reloads, so the test counts from here and
    // expects exactly one more for the choice.
    const int reloads = rig.mapReloads;

    rig.chooseFirmware("Version 2.5");
    QCOMPARE(rig.page->firmwareType(), 3);
    QCOMPARE(rig.mapReloads, reloads + 1);
    const FirmwareEntry* entry = rig.page->currentEntry();
    QVERIFY(entry != nullptr);
    // The startup program is stored from 0 and shown from 1, hence the added 1. The note limit
    // below is shown as it is stored.
    QCOMPARE(rig.fieldText(TabSettings::kIdStartupProgram),
             QString::number(entry->image[kOffsetStartupProgram] + 1));
    QCOMPARE(rig.fieldText(TabSettings::kIdNoteLimitHigh),
             QString::number(entry->image[kOffsetNoteLimitHigh]));
    QVERIFY(rig.control<QComboBox>(TabSettings::kIdVoiceCount)->isEnabled());
    QVERIFY(rig.control<QComboBox>(TabSettings::kIdDefaultTempo)->isEnabled());
    QVERIFY(!rig.control<QLineEdit>(TabSettings::kIdModulationStart)->isEnabled());
    std::array<uint8_t, ControllerMap::kEntryCount> fromImage{};
    std::array<uint8_t, ControllerMap::kEntryCount> shown{};
    ControllerMap expected;
    // Builds the expected map straight from the entry's image with type 3, without going through
    // the page, and compares it byte for byte with the map the page has loaded.
    expected.loadFromImage(3, entry->image);
    expected.copyToBytes(fromImage);
    rig.map.copyToBytes(shown);
    QVERIFY(fromImage == shown);

    rig.chooseFirmware("Version 1.5");
    // This firmware holds no device settings, so every control for them must be disabled and the
    // program field must be empty. The controls are looked up as plain widgets because the ids mix
    // number fields and lists.
    for (int id :
         {TabSettings::kIdMidiChannel, TabSettings::kIdStartupProgram, TabSettings::kIdNoteLimitLow,
          TabSettings::kIdNoteLimitHigh, TabSettings::kIdModulationStart,
          TabSettings::kIdDefaultTempo, TabSettings::kIdVoiceCount, TabSettings::kIdVoiceIndex}) {
        QWidget* control = rig.page->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
        QVERIFY2(!control->isEnabled(), qPrintable(QString::number(id)));
    }
    QCOMPARE(rig.fieldText(TabSettings::kIdStartupProgram), QString());
}

void TabSettingsTest::typedNumbersAreLimited_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("otherField");
    QTest::addColumn<QString>("otherShown");
    // A program outside 1 to 64 moves to the nearer end, and text that is no number counts as 1.
    // The value -1 for the other field means that there is no second field to look at.
    QTest::newRow("program 0") << int(TabSettings::kIdStartupProgram) << "0"
                               << "1" << -1 << "";
    QTest::newRow("program 99") << int(TabSettings::kIdStartupProgram) << "99"
                                << "64" << -1 << "";
    QTest::newRow("program text") << int(TabSettings::kIdStartupProgram) << "x"
                                  << "1" << -1 << "";
    // The tests start from limits of 30 and 60. Typing 100 as the low limit lifts the high one
    // from 60 to 100, and typing 20 as the high limit pulls the low one from 30 to 20, so the two
    // never cross.
    QTest::newRow("low above high") << int(TabSettings::kIdNoteLimitLow) << "100"
                                    << "100" << int(TabSettings::kIdNoteLimitHigh) << "100";
    QTest::newRow("high below low") << int(TabSettings::kIdNoteLimitHigh) << "20"
                                    << "20" << int(TabSettings::kIdNoteLimitLow) << "20";
    QTest::newRow("high 300") << int(TabSettings::kIdNoteLimitHigh) << "300"
                              << "127" << -1 << "";
    // The field goes on showing the typed 200, while the setting behind it stays at the 127
    // entered before. The text and the setting are therefore compared separately.
    QTest::newRow("modulation 200 at 127") << int(TabSettings::kIdModulationStart) << "200"
                                           << "200" << -1 << "";
}

void TabSettingsTest::typedNumbersAreLimited()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, otherField);
    QFETCH(QString, otherShown);
    MemorySettingsStore store;
    PageRig rig(store);
    rig.chooseFirmware("KV02.56");
    rig.type(TabSettings::kIdNoteLimitLow, "30");
    rig.type(TabSettings::kIdNoteLimitHigh, "60");
    rig.type(TabSettings::kIdModulationStart, "127");

    rig.type(field, typed);
    QCOMPARE(rig.fieldText(field), shown);
    if (otherField >= 0) {
        QCOMPARE(rig.fieldText(otherField), otherShown);
    }
    const DeviceSettings& settings = rig.page->deviceSettings();
    QVERIFY(settings.noteLimitLow <= settings.noteLimitHigh);
    QCOMPARE(settings.modulationStart, 127);
    // The typed number is compared with the setting when the row types into the program field,
    // where "64" on screen must be stored as 63. For the other rows both sides are the same
    // expression.
    QCOMPARE(settings.startupProgram + 1,
             field == TabSettings::kIdStartupProgram ? shown.toInt() : settings.startupProgram + 1);
}

void TabSettingsTest::theVoiceIndexStaysBelowTheVoiceCount()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.chooseFirmware("Version 2.5");
    QComboBox* index = rig.control<QComboBox>(TabSettings::kIdVoiceIndex);
    rig.choose(TabSettings::kIdVoiceCount, 4); // "6"
    rig.choose(TabSettings::kIdVoiceIndex, 3);
    // The byte combines two values. Its lower four bits are the voice index counted from 0, and
    // its upper four bits are a code for the voice count: 6 voices give 6, 4 give 3 and 2 give 1.
    QCOMPARE(rig.page->deviceSettings().polyphony, 0x63);
    rig.choose(TabSettings::kIdVoiceCount, 3); // "4"
    // With 4 voices the highest index is 3, so the chosen 3 survives and shows as "4". With 2
    // voices the limit is 1, so the index drops from 3 to 1 and shows as "2". Switching voices off
    // empties the index list and clears the whole byte.
    QCOMPARE(rig.page->deviceSettings().polyphony, 0x33);
    QCOMPARE(index->count(), 4);
    QCOMPARE(index->currentText(), QStringLiteral("4"));
    rig.choose(TabSettings::kIdVoiceCount, 1); // "2"
    QCOMPARE(rig.page->deviceSettings().polyphony, 0x11);
    QCOMPARE(index->currentText(), QStringLiteral("2"));
    rig.choose(TabSettings::kIdVoiceCount, 0); // "off"
    QCOMPARE(rig.page->deviceSettings().polyphony, 0);
    QCOMPARE(index->count(), 0);
}

void TabSettingsTest::editedSettingsReachTheStreamOfTheUpdate()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    rig.chooseFirmware("Version 2.5");
    // Position 16 follows the 16 channels and is stored as 255, not as 16. The other edits show
    // the same kind of translation further down: program 5 is stored as 4, and 4 voices as 3 in
    // the upper half of their byte.
    rig.choose(TabSettings::kIdMidiChannel, 16); // "omni"
    rig.type(TabSettings::kIdStartupProgram, "5");
    rig.type(TabSettings::kIdNoteLimitLow, "12");
    rig.choose(TabSettings::kIdVoiceCount, 3); // "4" voices
    rig.choose(TabSettings::kIdDefaultTempo, 0);

    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(rig.uploads.size(), size_t(1));
    QCOMPARE(rig.uploads[0].size(), size_t(kStreamLengthRepeated)); // "normal"
    const auto image = decoded(rig.uploads[0]);
    QCOMPARE(int(image[kOffsetMidiChannel]), 255);
    QCOMPARE(int(image[kOffsetStartupProgram]), 4);
    QCOMPARE(int(image[kOffsetNoteLimitLow]), 12);
    QCOMPARE(int(image[kOffsetPolyphony]) >> 4, 3);
    QCOMPARE(int(image[kOffsetDefaultTempo]), int(kTempoTable[0].code));

    // A firmware without device settings goes out as shipped.
    rig.chooseFirmware("Version 1.5");
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(rig.uploads.size(), size_t(2));
    // The comparison covers the whole image, so none of the settings entered for the earlier
    // firmware may have been written into this one.
    QVERIFY(decoded(rig.uploads[1]) == rig.page->currentEntry()->image);
}

void TabSettingsTest::aStandInIsSentOnlyAfterTheUserAgrees()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    rig.answer = false;
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(rig.questions.size(), size_t(1));
    QCOMPARE(rig.questions[0].caption, QStringLiteral("KV5 Editor"));
    QVERIFY(rig.uploads.empty());
    rig.answer = true;
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(rig.uploads.size(), size_t(1));

    // The desktop's box offers "No" as its default: Enter does not flash the stand-in.
    rig.page->setQuestion(TabSettings::desktopQuestion(rig.page.get()));
    QString defaultButton;
    // The message box blocks the click below, so this has to be queued first; it then runs inside
    // the box's own event loop. Return presses the default button and closes the box, which lets
    // the click come back.
    QTimer::singleShot(0, [&defaultButton] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        QVERIFY(box->text().contains(QStringLiteral("stand-in")));
        // Button texts may carry an ampersand that marks the shortcut letter. It is removed so
        // that the comparison sees the visible word.
        defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(defaultButton, QStringLiteral("No"));
    QCOMPARE(rig.uploads.size(), size_t(1));
}

void TabSettingsTest::anUpdateAsksFirstWhenOtherProgramsSendToOutput1()
{
    MemorySettingsStore store;
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    PageRig rig(store);
    rig.captureUploads();
    rig.chooseFirmware("Version 2.5");
    // The test folder's images are stand-ins: that question is answered Yes throughout.
    const QString others =
        QStringLiteral("Other programs also send to KV5:\r\nkv5tool:MIDI Out\r\nSequencer:out 1");
    bool updateAnyway = false;
    std::vector<QString> asked;
    std::vector<TabSettings::Answer> defaults;
    rig.page->setQuestion(
        [&](const QString&, const QString& text, TabSettings::Answer defaultAnswer) -> bool {
            asked.push_back(text);
            defaults.push_back(defaultAnswer);
            return text.startsWith(QStringLiteral("Other programs")) ? updateAnyway : true;
        });
    // Nobody else there: no question of it.
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(asked.size(), size_t(1));
    QCOMPARE(rig.uploads.size(), size_t(1));

    // kv5tool and a sequencer drive the instrument too: the user is asked, No by default.
    rig.platform.setOtherSenders("KV5", {"kv5tool:MIDI Out", "Sequencer:out 1"});
    asked.clear();
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(asked.size(), size_t(2));
    QVERIFY(asked[1].startsWith(others));
    QCOMPARE(defaults[1], TabSettings::Answer::No);
    QCOMPARE(rig.uploads.size(), size_t(1));
    updateAnyway = true;
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(rig.uploads.size(), size_t(2));
}

void TabSettingsTest::aUserImageReplacesTheStandInAndIsSentWithoutQuestion()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    QComboBox* list = rig.control<QComboBox>(TabSettings::kIdFirmware);
    const int row = list->findText("Version 2.5");
    QVERIFY(list->itemData(row, Qt::ToolTipRole).toString().startsWith("Stand-in"));

    writeFile(rig.folder.filePath("IDR_FW_V25_BIN.bin"), testImage());
    rig.page->initPage(rig.folder.path().toStdString());
    QVERIFY(list->itemData(row, Qt::ToolTipRole).toString().startsWith("Your image"));
    rig.chooseFirmware("Version 2.5");
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QVERIFY(rig.questions.empty());
    QCOMPARE(rig.uploads.size(), size_t(1));
}

void TabSettingsTest::aFileOfAnotherSizeChangesNothing()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    const FirmwareEntry* before = rig.page->currentEntry();
    const QString path = rig.folder.filePath("short.bin");
    // The 6000 bytes do not match the size of an image, so the file is refused before any question
    // is asked. The missing file and the pair of files are refused as well, which makes three
    // notices in all.
    writeFile(path, Bytes(6000, 1));
    rig.page->dropFile(path);
    rig.page->dropFile(rig.folder.filePath("missing.bin"));
    // Two files at once are refused as well.
    rig.page->dropUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
    QCOMPARE(rig.notices.notices.size(), size_t(3));
    QVERIFY(rig.questions.empty());
    QVERIFY(rig.uploads.empty());
    QCOMPARE(rig.page->currentEntry(), before);
}

void TabSettingsTest::aDroppedImageIsKeptAsSyxAndFlashedAfterYes()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    const FirmwareEntry* before = rig.page->currentEntry();
    const QString path = rig.folder.filePath("mine.bin");
    writeFile(path, testImage());

    rig.answer = false;
    rig.page->dropFile(path);
    QCOMPARE(rig.questions.size(), size_t(1));
    QCOMPARE(rig.questions[0].text, QStringLiteral("Flash Firmware from:\r\n") + path);
    QCOMPARE(rig.page->currentEntry(), before);
    QVERIFY(rig.uploads.empty());
    // A No must leave no trace: no upload, no change of the current entry and no stream file
    // beside the dropped one.
    QVERIFY(!QFile::exists(path + ".syx"));

    rig.answer = true;
    rig.page->dropFile(path);
    QCOMPARE(rig.uploads.size(), size_t(1));
    // The file kept beside the image has the same name with ".syx" added and holds exactly the
    // bytes that were uploaded.
    QCOMPARE(readFile(path + ".syx"), rig.uploads[0]);
    const auto image = decoded(rig.uploads[0]);
    QVERIFY(Bytes(image.begin(), image.end()) == testImage()); // sent unchanged
    // The dropped image becomes the current entry with type 0, so the page's settings are not
    // written into it. The list box goes on showing the name of one of its own firmwares.
    QCOMPARE(rig.page->firmwareType(), 0);
    QCOMPARE(rig.control<QComboBox>(TabSettings::kIdFirmware)->currentText(),
             QStringLiteral("Version 2.1rev1"));
}

void TabSettingsTest::aFileChosenToFlashIsOfferedAsADroppedOne()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    const QString path = rig.folder.filePath("chosen.bin");
    writeFile(path, testImage());
    QString chosen;
    // The chooser reads the local variable each time it is called. While that is empty, the choice
    // counts as cancelled and asks nothing; once it holds a path, the file takes the same route as
    // a dropped one.
    rig.page->setFirmwareFileChooser([&chosen] { return chosen; });
    rig.control<QPushButton>(TabSettings::kIdFlashFile)->click(); // cancelled
    QVERIFY(rig.questions.empty());
    chosen = path;
    rig.control<QPushButton>(TabSettings::kIdFlashFile)->click();
    QCOMPARE(rig.questions.size(), size_t(1));
    QCOMPARE(rig.questions[0].text, QStringLiteral("Flash Firmware from:\r\n") + path);
    QCOMPARE(rig.uploads.size(), size_t(1));
    // Every control says what it does.
    for (const QWidget* w : rig.page->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^ctl\\d+$"))))
        QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
}

void TabSettingsTest::aFileDroppedOnANumberFieldIsOfferedForFlashing()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    rig.answer = false;
    const QString path = rig.folder.filePath("mine.bin");
    writeFile(path, testImage());
    QLineEdit* field = rig.control<QLineEdit>(TabSettings::kIdStartupProgram);
    const QString before = field->text();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // The drop carries the path as text besides the file itself. The field would accept plain
    // text, so the file has to win, or the path would end up typed into the number field.
    data.setText(path);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    // A widget receives a drop after it has accepted the drag entering it, so acceptance is
    // checked before the drop is sent.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
    QCOMPARE(rig.questions.size(), size_t(1));
    QCOMPARE(rig.questions[0].text, QStringLiteral("Flash Firmware from:\r\n") + path);
    QCOMPARE(field->text(), before);

    // Text dropped on the field is still typing.
    QMimeData text;
    text.setText(QStringLiteral("7"));
    QDropEvent typed(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &typed);
    QCOMPARE(rig.questions.size(), size_t(1));
}

void TabSettingsTest::aChannelByteOutsideTheListShowsNoChannelAndIsKept()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    Bytes image = testImage();
    // The list covers the channels 0 to 15 and omni, which is stored as 255, so 20 matches no
    // entry and the box shows nothing. An upload must still carry the 20, as the user has not
    // chosen anything else.
    image[kOffsetMidiChannel] = 20;
    writeFile(rig.folder.filePath("IDR_FW_V25_BIN.bin"), image);
    rig.page->initPage(rig.folder.path().toStdString());
    rig.chooseFirmware("Version 2.5");
    auto* channel = rig.control<QComboBox>(TabSettings::kIdMidiChannel);
    QCOMPARE(channel->currentIndex(), -1);

    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(int(decoded(rig.uploads.back())[kOffsetMidiChannel]), 20);

    // A channel the user picks replaces it.
    rig.choose(TabSettings::kIdMidiChannel, 4);
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(int(decoded(rig.uploads.back())[kOffsetMidiChannel]), 4);
}

void TabSettingsTest::aDroppedStreamIsSentAsItWasRead()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.captureUploads();
    const Bytes image = testImage();
    // Encodes the image for the slowest mode, while the page itself is set to "normal". The upload
    // must equal these bytes exactly, so the page may neither encode the stream again nor write
    // its settings into it.
    const Bytes stream = encodeFirmwareStream(
        std::span<const uint8_t, kFirmwareImageSize>(image.data(), image.size()), kSpeedSafe);
    const QString path = rig.folder.filePath("ready.syx");
    writeFile(path, stream);
    rig.page->dropFile(path);
    QCOMPARE(rig.uploads.size(), size_t(1));
    QVERIFY(rig.uploads[0] == stream);
    // The update button sends it again as it was read.
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
    QCOMPARE(rig.uploads.size(), size_t(2));
    QVERIFY(rig.uploads[1] == stream);

    // A damaged stream of the right size is not offered.
    Bytes damaged = stream;
    // Flips a single bit and leaves the length alone, so the refusal has to come from the check of
    // the contents and not from the size.
    damaged[100] ^= 0x01;
    writeFile(path, damaged);
    rig.page->dropFile(path);
    QCOMPARE(rig.uploads.size(), size_t(2));
    QCOMPARE(rig.notices.notices.size(), size_t(1));
}

void TabSettingsTest::theUpdateRunsWithProgressAndResultAndBlocksTheReset()
{
    MemorySettingsStore store;
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    store.putInt("FIRMWARE", "SPEED_MODE", 0);
    PageRig rig(store);
    QPushButton* update = rig.control<QPushButton>(TabSettings::kIdUpdate);
    QCOMPARE(update->text(), QStringLiteral("Update Firmware (MIDI Out #1 only)"));
    rig.platform.clearSent();

    auto* progress = rig.control<QProgressBar>(TabSettings::kIdUploadProgress);
    QVERIFY(progress->isHidden());
    QTest::mouseClick(update, Qt::LeftButton);
    QVERIFY(rig.page->upload()->isActive());
    QStringList captions;
    // The bar beside the caption advances with the pieces, and its time left runs down.
    std::vector<int> percents;
    QStringList texts;
    // Advances the update until it finishes, with a limit so that a stalled one fails the test
    // instead of hanging it. A sample is taken whenever the button shows a caption not seen
    // before, which gives one reading of the bar per step of progress.
    for (int i = 0; i < 5000 && rig.page->upload()->isActive(); ++i) {
        rig.tick();
        if (!captions.contains(update->text())) {
            captions.append(update->text());
            if (!progress->isHidden()) {
                percents.push_back(progress->value());
                texts << progress->text();
            }
        }
        if (i == 100) {
            const size_t before = rig.platform.sent().size();
            QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdSendReset), Qt::LeftButton);
            // While the update runs, the click on the reset button must add nothing to what has
            // been sent. No tick happens between the two counts, so a piece of the stream cannot
            // disturb the comparison.
            QCOMPARE(rig.platform.sent().size(), before);
        }
    }
    QVERIFY(!rig.page->upload()->isActive());
    QCOMPARE(update->text(), QStringLiteral("Update Firmware - Success"));
    QVERIFY(captions.contains(QStringLiteral("updated 7206 of 7206")));
    QVERIFY(percents.size() > 20);
    QCOMPARE(percents.front(), 0);
    QCOMPARE(percents.back(), 100);
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    QVERIFY2(texts.front().contains(QStringLiteral("0:05 left")), qPrintable(texts.front()));
    // The last sample shows a full bar with three seconds still left, so 100% does not yet mean
    // that the update is over. The bar is hidden once it has ended.
    QVERIFY2(texts.back().contains(QStringLiteral("100% - 0:03 left")), qPrintable(texts.back()));
    QVERIFY(progress->isHidden());
    Bytes stream;
    // The stream leaves as a series of long messages. Joined in the order they were sent they must
    // decode to the image; short messages are not part of it and are skipped.
    for (const auto& sent : rig.platform.sent()) {
        if (sent.isLong) {
            stream.insert(stream.end(), sent.bytes.begin(), sent.bytes.end());
        }
    }
    const auto image = decoded(stream);
    QCOMPARE(int(image[kOffsetNoteLimitHigh]), rig.page->deviceSettings().noteLimitHigh);

    // Showing the page again replaces the result on the button with the normal caption.
    rig.page->activatePage();
    QCOMPARE(update->text(), QStringLiteral("Update Firmware(MIDI Out 1 only)"));

    // After the update, "send MIDI reset" goes out again.
    rig.platform.clearSent();
    QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdSendReset), Qt::LeftButton);
    // The byte 0xFF is the MIDI system reset, a message of one byte. It goes out now that the
    // update no longer blocks the button.
    QCOMPARE(rig.platform.sentBytes("KV5"), Bytes{0xFF});
}

// Settings entered for one firmware stay when the user picks another that stores them too
// (the notice line says which), and wait through one that does not; untouched settings come
// from the new image.
void TabSettingsTest::anotherFirmwareKeepsTheSettingsEntered()
{
    MemorySettingsStore store;
    PageRig rig(store);
    rig.chooseFirmware("Version 2.1rev1");
    QVERIFY(rig.notices.notices.empty());
    rig.choose(TabSettings::kIdMidiChannel, 1);
    rig.type(TabSettings::kIdStartupProgram, QStringLiteral("5"));

    rig.chooseFirmware("Version 2.5");
    QCOMPARE(rig.page->deviceSettings().midiChannel, 1);
    // The settings count from 0 and the controls from 1: channel position 1 shows as "2", and the
    // typed program 5 is held as 4. Both must survive the change of firmware.
    QCOMPARE(rig.page->deviceSettings().startupProgram, 4);
    QCOMPARE(rig.control<QComboBox>(TabSettings::kIdMidiChannel)->currentText(), QStringLiteral("2"));
    QCOMPARE(rig.fieldText(TabSettings::kIdStartupProgram), QStringLiteral("5"));
    QCOMPARE(rig.notices.notices,
             (std::vector<std::string>{
                 "Version 2.5 keeps the settings you entered: MIDI Channel, Startup Program."}));

    // Cleared so that the counts below belong to the next two choices. "Version 1.5" has no place
    // for these settings and says nothing, yet they must come back when "Version 2.0" is chosen,
    // with one notice.
    rig.notices.notices.clear();
    rig.chooseFirmware("Version 1.5");
    QVERIFY(rig.notices.notices.empty());
    rig.chooseFirmware("Version 2.0");
    QCOMPARE(rig.page->deviceSettings().midiChannel, 1);
    QCOMPARE(rig.page->deviceSettings().startupProgram, 4);
    QCOMPARE(rig.notices.notices.size(), size_t(1));
}

// The update gave the instrument another receive channel than output 1 sends on: the notice
// line says so once the update has succeeded; a matching channel or omni says nothing. The
// stream's pieces light output 1 as they go.
void TabSettingsTest::afterAnUpdateAHintSaysWhenOutput1MissesTheNewChannel()
{
    const struct
    {
        const char* name;
        // Stored from 0 but named from 1 in the notice. In the first case output channel 0 is
        // called 1 and channel position 1 is called 2, so they differ; in the second case both are
        // 1 and no notice follows.
        int outputChannel;   // stored, 0..15
        int channelPosition; // in the firmware's channel list; 16 is omni
        std::vector<std::string> notices;
    } cases[] = {
        {"another channel",
         0,
         1,
         {"The KV5 now receives on MIDI channel 2, but MIDI Out 1 sends on channel 1: choose 2 "
          "in its \"Ch:\" list."}},
        {"the same channel", 1, 1, {}},
        {"omni", 0, 16, {}},
    };
    for (const auto& c : cases) {
        MemorySettingsStore store;
        store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
        store.putInt("LAST_SETTINGS", "CHANNEL_OUT", c.outputChannel);
        store.putInt("FIRMWARE", "SPEED_MODE", 0);
        PageRig rig(store);
        rig.chooseFirmware("Version 2.1rev1");
        rig.choose(TabSettings::kIdMidiChannel, c.channelPosition);
        // Choosing the firmware and the channel may already have produced notices. Clearing them
        // here leaves the hint that follows the update as the one thing the final comparison can
        // see.
        rig.notices.notices.clear();
        QTest::mouseClick(rig.control<QPushButton>(TabSettings::kIdUpdate), Qt::LeftButton);
        QVERIFY2(rig.page->upload()->isActive(), c.name);
        // No hint while the update runs.
        rig.tick();
        QVERIFY2(rig.notices.notices.empty(), c.name);
        // Output 1's light shows each piece of the stream as it goes out.
        const auto* light = rig.page->findChild<ActivityLight*>(
            QStringLiteral("ctl%1").arg(TabSettings::kIdOutput1Light));
        int sent = 0;
        for (int i = 0; i < 5000 && rig.page->upload()->isActive(); ++i) {
            rig.tick();
            // The light is checked right after a tick in which the count of sent pieces grew,
            // before time moves on. The check that the count exceeds 0 afterwards makes sure that
            // this happened at least once.
            if (rig.page->upload()->sent() > sent) {
                sent = rig.page->upload()->sent();
                QVERIFY2(light->isLit(), c.name);
            }
        }
        QVERIFY(sent > 0);
        QCOMPARE(rig.control<QPushButton>(TabSettings::kIdUpdate)->text(),
                 QStringLiteral("Update Firmware - Success"));
        // Compared after the loop because the hint must wait for success. The whole list has to
        // match, so an additional notice fails the case as well as a missing one.
        QVERIFY2(rig.notices.notices == c.notices, c.name);
    }
}

QTEST_MAIN(TabSettingsTest)
#include "tabsettings_test.moc"

