/*
 * Drives the KV5 sound page through its widgets and its incoming MIDI calls, then checks the
 * messages sent, the widgets, the program data and the settings. A Rig joins the page to in-memory
 * settings and to fakes for output, bridge, notices and file dialogs. The fake output and the fake
 * bridge write into one list, so a single comparison covers both content and order. A test usually
 * builds a Rig, calls init, which loads the stored program and empties that list, and then acts
 * and compares. Programs are counted from 0 in code and from 1 in the program box.
 */
#include "midi/midioutput.h"
#include "settings/memorysettingsstore.h"
#include "settings/settingskeys.h"
#include "sound/factorybanks.h"
#include "sound/kv5controllers.h"
#include "sound/kv5data.h"
#include "sound/presetfiledialogs.h"
#include "sound/tabkv5.h"
#include "sound/tabkv5layout.h"
#include "midi/dlgbridge.h"
#include "common/noticesink.h"
#include "widgets/ocheckbox.h"
#include "widgets/ocsliderctrl.h"
#include "widgets/updownctrl.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using Message = std::array<int, 3>;
// These take the place of a status in a Message. Being negative they cannot equal a MIDI status
// byte, so controllers() passes over them.
constexpr int kPause = -1;
constexpr int kAllNotesOff = -2;

// Every message and every pause in the order the page asked for them; the bridge's all
// notes off goes into the same list.
class ScheduleOutput : public MidiOutput
{
public:
    bool sendToOutputs(int status, int data1, int data2) override
    {
        // One-byte and two-byte messages take up three numbers as well; the tests expect 0xFD in
        // the places such a message does not use, as in a program change {0xC0, 5, 0xFD}.
        log.push_back({status, data1, data2});
        // Each send counts as a success, so no test here covers an output that fails.
        return true;
    }
    // The wait is written down instead of slept, so a pause of 1000 ms costs no time and its
    // length and place can still be compared.
    void pause(int milliseconds) override { log.push_back({kPause, milliseconds, 0}); }

    // Drops pauses, the all notes off mark and program changes but keeps the sending order, which
    // the tests of the first and last controller rely on.
    [[nodiscard]] std::vector<Message> controllers() const
    {
        std::vector<Message> result;
        std::copy_if(log.begin(), log.end(), std::back_inserter(result),
                     [](const Message& m) { return m[0] == kControlChange; });
        return result;
    }
    // Matches all three numbers, but says nothing about where or how often the message was sent. A
    // test that cares about that compares the log itself.
    [[nodiscard]] bool sent(const Message& m) const
    {
        return std::find(log.begin(), log.end(), m) != log.end();
    }
    std::vector<Message> log;
};

// Plays no notes; its one visible effect is the all notes off mark in the output's log.
class FakeBridge : public DlgBridge
{
public:
    explicit FakeBridge(ScheduleOutput& output) : mOutput(output) {}
    // The reference is an answer to the caller, so it is set on each call and reports that nothing
    // changed.
    void noteOn(int, int, bool& changed) override { changed = false; }
    void noteOff(int, int, bool& changed) override { changed = false; }
    // Written straight into the output's log, past sendToOutputs, so that its place among program
    // changes and pauses can be checked.
    void allNotesOff() override { mOutput.log.push_back({kAllNotesOff, 0, 0}); }
    void repaint() override {}

private:
    // Not owned: the output has to live as long as the bridge does. In Rig both are members, the
    // output declared first and so destroyed later.
    ScheduleOutput& mOutput;
};

// Keeps the notices in order instead of showing them, so a test can count them and read their
// text.
class FakeNotices : public NoticeSink
{
public:
    void showNotice(const std::string& text) override { notices.push_back(text); }
    std::vector<std::string> notices;
};

// Answers at once with the path a test has set, so no modal dialog stops the run. A path left
// unset is a null QString.
class FakeFileDialogs : public PresetFileDialogs
{
public:
    QString chooseSaveFile(const QString& suggestedName) override
    {
        // Kept so that a test can see which name the page proposed, whatever path it then gets
        // back.
        suggested = suggestedName;
        return savePath;
    }
    QString chooseOpenFile() override { return openPath; }
    void reportFileError(const QString& path, const QString& reason) override
    {
        // Path and reason are joined by two characters, a colon and a space; the test of file
        // errors counts on that to see that a reason follows.
        errors.push_back(path + QStringLiteral(": ") + reason);
    }
    QString savePath;
    QString openPath;
    QString suggested;
    QStringList errors;
};

// The current program, the page and what the page talks to, as the main window wires them.
struct Rig
{
    // The editor's clock stays off unless a test is about it, so that no timing clock
    // slips into the messages a test expects.
    explicit Rig(int storedProgram = 1, bool editorClock = false)
    {
        // The number is counted from 0: the default 1 shows as 2 in the program box. It is stored
        // before the page is made, so it is there whenever the page reads it.
        settings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kProgram, storedProgram);
        if (!editorClock) {
            settings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kMidiClock, 0);
        }
        // The lambda reads the member at the time of the call, so a test can change firmwareType
        // after construction. It holds the Rig's address, so a Rig must not be moved.
        page = std::make_unique<TabKV5>(program, output, bridge, settings, notices,
                                        [this] { return firmwareType; });
        // The page is built on the program and the program then gets the page's address, so this
        // can only follow the construction above.
        program.initialize(page.get());
        setStartValues(program);
        page->setFileDialogs(&dialogs);
    }
    // The page sends a program change while it starts. Emptying the log afterwards leaves a test
    // with just the messages it causes; a test about the start calls initPage itself.
    void init()
    {
        page->initPage();
        output.log.clear();
    }
    // Finds a widget by its object name, for example ctl1026, at any depth below the page. The
    // type has to fit too: a slider asked for as a QLineEdit is not found.
    template <class T> T* control(int id) const
    {
        T* c = page->findChild<T*>(QStringLiteral("ctl%1").arg(id));
        if (c == nullptr) {
            // Ends the whole run, not just the test, since a null pointer handed back would crash
            // the caller with no hint of the number.
            qFatal("no control %d", id);
        }
        return c;
    }
    // Selecting all first makes the typed text replace the old one, and Return is what commits it.
    void type(int id, const QString& text) const
    {
        auto* edit = control<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // QPushButton ignores click() while it is disabled, so a test has to bring the page into a
    // state where the button is enabled.
    void click(int id) const { control<QPushButton>(id)->click(); }

    MemorySettingsStore settings;
    KV5Data program;
    ScheduleOutput output;
    FakeBridge bridge{output};
    FakeNotices notices;
    FakeFileDialogs dialogs;
    // The page is not told when this changes; a test that changes it after init calls
    // onFirmwareChanged.
    int firmwareType = 2;
    // Declared last and so destroyed first, while the settings, program and output still exist.
    // The order matters because the page writes the MIDI clock setting when it is destroyed.
    std::unique_ptr<TabKV5> page;
};

// Gives the expected text of a factory sound without going through the page, by decoding the
// preset into a program of its own. The index starts at 0; when there is no such preset the result
// is empty, so a caller should check that before comparing.
QString factoryText(int firmwareType, int index)
{
    FactoryPreset preset;
    if (!getFactoryPreset(firmwareType, index, preset)) {
        return {};
    }
    KV5Data program;
    // This program belongs to no page, so decoding into it cannot touch the Rig under test.
    program.initialize(nullptr);
    decodeFactoryPreset(preset, program);
    return QString::fromStdString(program.toText());
}

} // namespace

// Qt Test runs the private slots one after another as tests, except those ending in _data, which
// supply rows. Each test builds its own Rig, so program, log and settings are not carried over;
// the system clipboard is shared by the process, and the tests that read it let the page write it
// first. A failed check leaves its slot at once. As the class stands in a .cpp file, its moc
// output is included at the end.
class SoundPageTest : public QObject
{
    Q_OBJECT
private slots:
    void sliderMoveSendsItsControllerAndShowsTheValue()
    {
        Rig rig;
        rig.init();
        rig.control<OCSliderCtrl>(1026)->setValue(50);
        // Comparing the whole log also shows that filling in the text box does not send the value
        // a second time.
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 17, 50}}));
        QCOMPARE(rig.control<QLineEdit>(1025)->text(), QStringLiteral("50"));
        QCOMPARE(rig.program[Param::AdsrAttack].value(), 50);
    }

    // Text above the range is limited, not refused: 300 becomes 127, goes out as 127 and is
    // written back to box and slider. The program and tempo boxes differ, as they refuse such
    // input and show the old number again.
    void typedValueIsLimitedToTheControllerRange()
    {
        Rig rig;
        rig.init();
        rig.type(1025, QStringLiteral("300"));
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 17, 127}}));
        QCOMPARE(rig.control<QLineEdit>(1025)->text(), QStringLiteral("127"));
        QCOMPARE(rig.control<OCSliderCtrl>(1026)->value(), 127);
    }

    void unknownParameterShowsQuestionMarksAndHighlight()
    {
        Rig rig(41); // a user program: nothing of it is known
        rig.init();
        QCOMPARE(rig.control<QLineEdit>(1025)->text(), QStringLiteral("???"));
        QVERIFY(rig.control<OCheckBox>(1017)->isHighlighted());
        QVERIFY(rig.control<OCheckBox>(1019)->isHighlighted());
        QVERIFY(rig.control<OCheckBox>(1053)->isHighlighted());
        // Index -1 is Qt's state of no entry selected, the combo box counterpart of the question
        // marks.
        QCOMPARE(rig.control<QComboBox>(1006)->currentIndex(), -1);

        // Leaving "???" as it is sends nothing and keeps the parameter unknown.
        QTest::keyClick(rig.control<QLineEdit>(1025), Qt::Key_Return);
        QVERIFY(rig.output.log.empty());
        QVERIFY(!rig.program[Param::AdsrAttack].isKnown());

        // A check box click makes its parameter known and ends the highlight.
        rig.control<OCheckBox>(1017)->click();
        // Clicking sends 64, the lowest value that a MIDI switch controller reads as on.
        QVERIFY(!rig.control<OCheckBox>(1017)->isHighlighted());
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 65, 64}}));
    }

    // Checks the translation of incoming controllers, first as a table of messages passed on and
    // then on the widgets.
    void incomingControllersUpdateThePageAndGoOn()
    {
        struct Case
        {
            int controller;
            int value;
            // The complete list expected, in order; an empty one means that nothing may be sent.
            std::vector<Message> sent;
        };
        // Some controllers arrive under a second number: 73 goes on as 17, 79 as 28 and 82 as 31.
        // Controller 10 sets two parameters and so goes out as 25 and 23. For 28 and 24 the
        // results lie on steps of 32: 70 becomes 64, and both 100 and 127 become 96. An oscillator
        // mode change first sends 0 for what is switched off and then 64 for the mode chosen. 0x85
        // loses its top bit, and 60 is not passed on.
        const std::vector<Case> cases{
            {10, 40, {{kControlChange, 25, 40}, {kControlChange, 23, 40}}},
            {73, 5, {{kControlChange, 17, 5}}},
            {17, 5, {{kControlChange, 17, 5}}},
            {28, 70, {{kControlChange, 28, 64}}},
            {79, 100, {{kControlChange, 28, 96}}},
            {24, 127, {{kControlChange, 24, 96}}},
            {126, 0, {{kControlChange, 26, 0}, {kControlChange, 27, 0}, {kControlChange, 126, 64}}},
            {77, 100, {{kControlChange, 27, 0}, {kControlChange, 26, 64}}},
            {27, 10, {{kControlChange, 26, 0}, {kControlChange, 27, 0}, {kControlChange, 127, 64}}},
            {3, 5, {{kControlChange, 3, 1}}},
            {82, 0x85, {{kControlChange, 31, 0x05}}},
            {89, 0x61, {{kControlChange, 89, 0x61}}},
            {60, 1, {}},
        };
        for (const Case& c : cases) {
            // Each case needs a fresh page, because a repeated value is not passed on: after 73
            // with 5, the next case, 17 with 5, would send nothing.
            Rig rig;
            rig.init();
            rig.page->onControllerIn(c.controller, c.value);
            // The message names the case, since a failure inside the loop would otherwise not tell
            // which row it was.
            QVERIFY2(rig.output.log == c.sent,
                     qPrintable(
                         QStringLiteral("controller %1 value %2").arg(c.controller).arg(c.value)));
        }

        Rig rig;
        rig.init();
        rig.page->onControllerIn(10, 40);
        // One incoming controller has to show in both boxes, as it sets two parameters.
        QCOMPARE(rig.control<QLineEdit>(1023)->text(), QStringLiteral("40"));
        QCOMPARE(rig.control<QLineEdit>(1029)->text(), QStringLiteral("40"));
        rig.page->onControllerIn(28, 70);
        // The value 70 was brought down to 64 before the entry was chosen.
        QCOMPARE(rig.control<QComboBox>(1043)->currentText(), QStringLiteral("Band Pass"));
        // 0x05 has bits 0 and 2 set. Bit 0 is PWM 1, and bit 2 is Digital Filter Cutoff; a box
        // whose bit is clear has to stay unchecked.
        rig.page->onControllerIn(31, 0x05);
        QVERIFY(rig.control<OCheckBox>(1058)->isChecked()); // PWM 1
        QVERIFY(rig.control<OCheckBox>(1055)->isChecked()); // Digital Filter Cutoff
        QVERIFY(!rig.control<OCheckBox>(1053)->isChecked());
        // The same value again is not sent on; a combo box controller always is.
        rig.output.log.clear();
        rig.page->onControllerIn(10, 40);
        rig.page->onControllerIn(31, 0x05);
        rig.page->onControllerIn(28, 70);
        // Of the three repeats just the last leaves a message, and it carries the stepped value
        // 64, not 70.
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 28, 64}}));
    }

    void comboBoxesSendAlsoWhenUnchanged()
    {
        Rig rig;
        rig.init();
        auto* filter = rig.control<QComboBox>(1043);
        const int type = filter->currentIndex();
        // Emitted by hand because QComboBox sends activated for a choice by the user, even of the
        // same entry, while setCurrentIndex would not send it.
        emit filter->activated(type);
        QCOMPARE(rig.output.log,
                 (std::vector<Message>{{kControlChange, 28, filterTypeToController(type)}}));

        // Note priority is sent only when it changes the flags.
        rig.output.log.clear();
        auto* priority = rig.control<QComboBox>(1018);
        const int shown = priority->currentIndex();
        emit priority->activated(shown);
        QVERIFY(rig.output.log.empty());
        // The two entries used are 0 and 1, so 1 - shown is always the other one.
        emit priority->activated(1 - shown);
        const int flags = rig.program[Param::NoteFlags].value();
        // Entry 0 stands for the flag being set and entry 1 for it being clear. If 0 was shown,
        // the choice has just moved to 1 and the flag has to be gone.
        QCOMPARE(flags & kNoteFlagLowestPriority, shown == 0 ? 0 : kNoteFlagLowestPriority);
        // Controller 89 carries the complete flags value, not just the bit that changed.
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 89, flags}}));
        QCOMPARE(priority->currentIndex(), 1 - shown);
    }

    void copyThenPasteSendsEveryParameter()
    {
        Rig rig;
        rig.init();
        QVERIFY(rig.program.isAllKnown());
        rig.click(TabKV5::kIdCopy);
        QVERIFY(rig.control<QPushButton>(TabKV5::kIdPaste)->isEnabled());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QString::fromStdString(rig.program.toText()));
        rig.click(TabKV5::kIdPaste);
        // An equal program still reaches the instrument in full, ModWheelMode included.
        std::vector<int> controllers;
        // Only the controller numbers are kept, as the test is about which parameters go out and
        // not about their values.
        for (const Message& m : rig.output.controllers()) {
            controllers.push_back(m[1]);
        }
        // These 26 controllers go out once each. Oscillator mode is left out of the list, because
        // 26, 27, 126 and 127 serve it together and which of them are sent depends on the mode.
        for (int c : {20, 7,  22, 5,  25, 23, 17, 19, 21, 16, 18, 15, 14,
                      65, 29, 30, 83, 85, 86, 87, 88, 24, 28, 3,  89, 31}) {
            QVERIFY2(std::count(controllers.begin(), controllers.end(), c) == 1,
                     qPrintable(QString::number(c)));
        }
        // Fixes the two ends of the transfer: 20 goes first and 31, the ModWheelMode, goes last.
        QCOMPARE(controllers.front(), 20);
        QCOMPARE(controllers.back(), 31);

        // After a user program nothing is known: Copy disables Paste.
        rig.page->selectProgram(40);
        // Copying a program of unknown values leaves nothing to paste, even though the copy before
        // it had filled the clipboard.
        rig.click(TabKV5::kIdCopy);
        QVERIFY(!rig.control<QPushButton>(TabKV5::kIdPaste)->isEnabled());
    }

    void randomSendsADrawnProgramAndKeepsController3Mode()
    {
        Rig rig;
        rig.init();
        // Sets a mode that the draw has to leave alone; the log is emptied because this step sends
        // a message too.
        rig.page->onControllerIn(3, 2);
        rig.output.log.clear();
        rig.click(TabKV5::kIdRandom);
        const std::vector<Message> sent = rig.output.controllers();
        // The 26 controllers of a full transfer less controller 3 make 25. Messages for the
        // oscillator mode come on top, so this is a lower limit.
        QVERIFY(sent.size() >= 25);
        QVERIFY(std::none_of(sent.begin(), sent.end(), [](const Message& m) { return m[1] == 3; }));
        QCOMPARE(rig.program[Param::Controller3Mode].value(), 2);
        QVERIFY(rig.program.isAllKnown());
    }

    void saveIsEnabledByTheAllKnownState()
    {
        Rig rig(41);
        rig.init();
        // At start a user program keeps the button as the page was made.
        QVERIFY(rig.control<QPushButton>(TabKV5::kIdSave)->isEnabled());
        rig.page->selectProgram(3);
        QVERIFY(rig.control<QPushButton>(TabKV5::kIdSave)->isEnabled());
        rig.page->selectProgram(40);
        QVERIFY(!rig.control<QPushButton>(TabKV5::kIdSave)->isEnabled());
    }

    void saveAndLoadRoundTrip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Rig rig;
        rig.init();
        // Remembered before saving, so that the value can be recognised after the program has been
        // changed and loaded back.
        const int attack = rig.program[Param::AdsrAttack].value();
        rig.dialogs.savePath = dir.filePath(QStringLiteral("sound.kv5"));
        rig.click(TabKV5::kIdSave);
        QVERIFY(rig.dialogs.errors.isEmpty());
        QFile file(rig.dialogs.savePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file holds the program's text followed by one zero byte, and the comparison is byte
        // for byte.
        QCOMPARE(file.readAll(), QByteArray::fromStdString(rig.program.toText()) + '\0');

        // Gives a value that surely differs and stays within 0 to 127: 50 becomes 51, and 127
        // wraps to 0. With an equal value the load would prove nothing.
        rig.page->onControllerIn(17, (attack + 1) % 128);
        rig.output.log.clear();
        rig.dialogs.openPath = rig.dialogs.savePath;
        rig.click(TabKV5::kIdLoad);
        // Other parameters may be sent as well, so only the presence of this message is asked for.
        QVERIFY(rig.output.sent({kControlChange, 17, attack}));
        QCOMPARE(rig.program[Param::AdsrAttack].value(), attack);
        QVERIFY(rig.notices.notices.empty());
    }

    void unreadableAndUnwritableFilesAreReportedWithTheirName()
    {
        QTemporaryDir dir;
        Rig rig;
        rig.init();
        rig.dialogs.openPath = dir.filePath(QStringLiteral("missing.kv5"));
        rig.click(TabKV5::kIdLoad);
        // The folders on this path do not exist, so the file cannot be created.
        rig.dialogs.savePath = dir.filePath(QStringLiteral("no/such/folder/x.kv5"));
        rig.click(TabKV5::kIdSave);
        QCOMPARE(rig.dialogs.errors.size(), 2);
        QVERIFY(rig.dialogs.errors[0].startsWith(rig.dialogs.openPath + QStringLiteral(": ")));
        // The 2 counts the colon and the space, so a longer text means that a reason was given.
        QVERIFY(rig.dialogs.errors[0].size() > rig.dialogs.openPath.size() + 2);
        QVERIFY(rig.dialogs.errors[1].startsWith(rig.dialogs.savePath));
        QVERIFY(rig.output.log.empty());
    }

    // A file that can be read but holds no preset leads to a notice, not to a file error, and
    // leaves both program and instrument as they were.
    void fileThatIsNotAPresetChangesNothingAndSaysSo()
    {
        QTemporaryDir dir;
        Rig rig;
        rig.init();
        for (const QByteArray& bytes :
             {QByteArray("hello, this is not a sound"), QByteArray("KV5")}) {
            const QString path = dir.filePath(QStringLiteral("other.kv5"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            // Closed before loading, so that the bytes are written out when the page opens the
            // same path.
            file.close();
            const std::string before = rig.program.toText();
            rig.dialogs.openPath = path;
            // Emptied in each round, so that the count below belongs to this file alone.
            rig.notices.notices.clear();
            rig.click(TabKV5::kIdLoad);
            QVERIFY(rig.output.log.empty());
            QCOMPARE(rig.program.toText(), before);
            QCOMPARE(rig.notices.notices.size(), size_t{1});
            // The notice begins with the file's name without its folder, whereas a file error
            // starts with the complete path.
            QVERIFY(rig.notices.notices[0].starts_with("other.kv5: "));
            QVERIFY(rig.dialogs.errors.isEmpty());
        }
    }

    void leavingAModifiedUserProgramResetsFirst()
    {
        Rig rig(33);
        rig.init();
        rig.page->selectProgram(33); // the same number: nothing is sent
        QVERIFY(rig.output.log.empty());

        // One incoming controller is enough to make the program count as modified.
        rig.page->onControllerIn(17, 9);
        rig.output.log.clear();
        rig.page->selectProgram(5);
        // The order is system reset (0xFF), a wait of 500 ms, all notes off, the program change
        // and a wait of 100 ms. Comparing the whole log fixes this sequence as well as its
        // content.
        QCOMPARE(rig.output.log, (std::vector<Message>{{0xFF, 0xFD, 0xFD},
                                                       {kPause, 500, 0},
                                                       {kAllNotesOff, 0, 0},
                                                       {0xC0, 5, 0xFD},
                                                       {kPause, 100, 0}}));
        QVERIFY(!rig.program.isModified());
        QCOMPARE(rig.page->currentProgram(), 5);

        // A user program that was not edited is left with the program change alone.
        rig.page->selectProgram(40);
        rig.output.log.clear();
        rig.page->selectProgram(41);
        QCOMPARE(rig.output.log,
                 (std::vector<Message>{{kAllNotesOff, 0, 0}, {0xC0, 41, 0xFD}, {kPause, 100, 0}}));
    }

    void programBoxTakesOneToSixtyFour()
    {
        Rig rig;
        rig.init();
        // Just below the range, just above it and far above it. Each is refused without a message,
        // and the box shows the current program again, which is 2 for stored number 1.
        for (const char* text : {"0", "65", "300"}) {
            rig.type(TabKV5::kIdProgram, QString::fromLatin1(text));
            QVERIFY(rig.output.log.empty());
            QCOMPARE(rig.control<QLineEdit>(TabKV5::kIdProgram)->text(), QStringLiteral("2"));
        }
        // Storing is off for factory program 1 and comes on with program 32, a user program.
        QVERIFY(!rig.control<QPushButton>(TabKV5::kIdStore)->isEnabled());
        rig.type(TabKV5::kIdProgram, QStringLiteral("33"));
        // The box says 33 and the message carries 32.
        QVERIFY(rig.output.sent({0xC0, 32, 0xFD}));
        QCOMPARE(rig.page->currentProgram(), 32);
        QVERIFY(rig.control<QPushButton>(TabKV5::kIdStore)->isEnabled());

        rig.output.log.clear();
        rig.click(TabKV5::kIdStore);
        // Store selects program 0 and then the current program again, waiting 200 ms after each.
        // Unlike an ordinary selection it sends no all notes off.
        QCOMPARE(rig.output.log,
                 (std::vector<Message>{
                     {0xC0, 0, 0xFD}, {kPause, 200, 0}, {0xC0, 32, 0xFD}, {kPause, 200, 0}}));
    }

    void upDownCountsUpWithItsUpperArrowAndTheWheel()
    {
        Rig rig;
        rig.init();
        auto* upDown = rig.control<UpDownCtrl>(TabKV5::kIdUpDown);
        auto* box = rig.control<QLineEdit>(TabKV5::kIdProgram);
        QCOMPARE(box->text(), QStringLiteral("2"));
        // Builds the three entries that an ordinary selection leaves; the argument counts from 0,
        // one less than the box shows.
        const auto selected = [](int program) {
            return std::vector<Message>{{kAllNotesOff, 0, 0}, {0xC0, program, 0xFD}, {kPause, 100, 0}};
        };

        QTest::mouseClick(upDown->upButton(), Qt::LeftButton);
        QCOMPARE(box->text(), QStringLiteral("3"));
        QCOMPARE(rig.output.log, selected(2));

        // A notch of the wheel turned away from the user counts up, turned back down; but only
        // while the box has the focus: a wheel turned to scroll past changes no program, over
        // the arrows or over the box.
        rig.output.log.clear();
        // The middle of the arrows, in their own coordinates; mapToGlobal below turns it into a
        // screen position for whichever widget gets the event.
        const QPointF at(upDown->width() / 2.0, upDown->height() / 2.0);
        // 120 is the angle Qt reports for one notch of a usual wheel, and a positive vertical
        // value means turned away from the user.
        QWheelEvent away(at, upDown->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        rig.page->show();
        // Focus takes effect only in an active window, so without this wait the checks on focus
        // would mean nothing.
        QVERIFY(QTest::qWaitForWindowActive(rig.page.get()));
        // Takes the focus away from the program box, which is the condition for the wheel being
        // ignored.
        rig.page->setFocus();
        for (QWidget* over : {static_cast<QWidget*>(upDown), static_cast<QWidget*>(box)}) {
            QWheelEvent passing(at, over->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                                Qt::NoModifier, Qt::NoScrollPhase, false);
            // Delivered at once and directly to the widget, so the text can be compared right
            // afterwards.
            QApplication::sendEvent(over, &passing);
            QCOMPARE(box->text(), QStringLiteral("3"));
        }
        QVERIFY(rig.output.log.empty());
        box->setFocus();
        // The event goes to the arrows while the box has the focus: focus decides here, not the
        // widget under the pointer.
        QApplication::sendEvent(upDown, &away);
        QCOMPARE(box->text(), QStringLiteral("4"));
        QCOMPARE(rig.output.log, selected(3));
        QWheelEvent back(at, upDown->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(upDown, &back);
        QCOMPARE(box->text(), QStringLiteral("3"));

        // The keys of the program box step as the arrows do.
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->text(), QStringLiteral("2"));
        // A page key moves by ten, from 2 to 12.
        QTest::keyClick(box, Qt::Key_PageUp);
        QCOMPARE(box->text(), QStringLiteral("12"));

        // At either end the arrow selects nothing.
        rig.page->selectProgram(63);
        rig.output.log.clear();
        QTest::mouseClick(upDown->upButton(), Qt::LeftButton);
        QVERIFY(rig.output.log.empty());
        QCOMPARE(box->text(), QStringLiteral("64"));
        QTest::mouseClick(upDown->downButton(), Qt::LeftButton);
        QCOMPARE(box->text(), QStringLiteral("63"));
    }

    void anUnknownModWheelModeTakesItsOwnValueWithoutEcho()
    {
        Rig rig(41); // a user program: the mode is unknown
        rig.init();
        auto* pwm1 = rig.control<OCheckBox>(1058);
        QVERIFY(pwm1->isHighlighted());
        // The first value given to an unknown mode is taken over by the page and not sent on,
        // which the empty log below shows.
        rig.page->onControllerIn(31, 0);
        QVERIFY(rig.output.log.empty());
        QVERIFY(rig.program[Param::ModWheelMode].isKnown());
        QVERIFY(!pwm1->isHighlighted());
        QVERIFY(!pwm1->isChecked());
        // The next value is new and goes on.
        rig.page->onControllerIn(82, 0x01);
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 31, 0x01}}));
        QVERIFY(pwm1->isChecked());
    }

    void factoryDefaultOnAUserProgramSendsTheFactorySound()
    {
        Rig rig(40); // a user program, the ninth of its bank
        rig.init();
        rig.output.log.clear();
        // The bank starts at 32, so program 40 has index 8.
        const QString expected = factoryText(rig.firmwareType, 8);
        QVERIFY(!expected.isEmpty());
        // The factory sound lands in the system clipboard too, while the page's own clipboard ends
        // up empty; that is why Paste is disabled below.
        rig.click(TabKV5::kIdFactoryDefault);
        QCOMPARE(QString::fromStdString(rig.program.toText()), expected);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        QVERIFY(!rig.page->internalClipboard().isAnyKnown());
        QVERIFY(!rig.control<QPushButton>(TabKV5::kIdPaste)->isEnabled());
        QCOMPARE(rig.page->currentProgram(), 40);
        // Equal sizes mean that the log holds controllers alone: no program change and no pause,
        // so program 40 stays selected while its sound is replaced.
        QCOMPARE(rig.output.controllers().size(), rig.output.log.size());
        QVERIFY(rig.output.log.size() >= 26);
        QVERIFY(rig.output.controllers().back() ==
                (Message{kControlChange, 31, rig.program[Param::ModWheelMode].value()}));
    }

    // A factory program is brought back by a reset and its own program change, not by controllers
    // as on a user program. The wait after the reset is 1000 ms, twice that of leaving a modified
    // user program.
    void factoryDefaultOnAFactoryProgramRestores()
    {
        Rig rig(8);
        rig.init();
        rig.click(TabKV5::kIdFactoryDefault);
        QCOMPARE(rig.output.log, (std::vector<Message>{{0xFF, 0xFD, 0xFD},
                                                       {kPause, 1000, 0},
                                                       {kAllNotesOff, 0, 0},
                                                       {0xC0, 8, 0xFD},
                                                       {kPause, 100, 0}}));
        QCOMPARE(QString::fromStdString(rig.program.toText()), factoryText(rig.firmwareType, 8));
    }

    void waveformNamesAndDrumLabelsFollowTheFirmware()
    {
        Rig rig;
        // Set before init, so that the page starts with this firmware's names.
        rig.firmwareType = 6;
        rig.init();
        auto* waveform = rig.control<QComboBox>(1013);
        QCOMPARE(waveform->itemText(0), QStringLiteral("Waveform 1"));
        QCOMPARE(rig.control<QLabel>(1093)->text(), QStringLiteral("PWM 1:"));
        // Controller 3 with value 1 changes the list of waveform names; under this firmware the
        // labels stay as they were.
        rig.page->onControllerIn(3, 1);
        QCOMPARE(waveform->itemText(0), QStringLiteral("prime"));
        QCOMPARE(waveform->itemText(3), QStringLiteral("clubvizesime"));
        QCOMPARE(rig.control<QLabel>(1093)->text(), QStringLiteral("PWM 1:"));

        rig.firmwareType = 1;
        // The field alone has no effect on a page already shown, so the page is told to ask for
        // the firmware type again.
        rig.page->onFirmwareChanged();
        QCOMPARE(waveform->itemText(0), QStringLiteral("bassdrum mode"));
        // With this firmware and mode, value 0 of controller 24 brings up the drum labels; 32, the
        // next step, brings the usual ones back.
        rig.page->onControllerIn(24, 0);
        QCOMPARE(rig.control<QLabel>(1093)->text(), QStringLiteral("BD Timbre:"));
        QCOMPARE(rig.control<QLabel>(1094)->text(), QStringLiteral("BD Attack:"));
        QCOMPARE(rig.control<QLabel>(1086)->text(), QStringLiteral("BD Rel.Time:"));
        QCOMPARE(rig.control<OCheckBox>(1048)->text(), QStringLiteral("BD Rel. sound"));
        // isHidden tells whether the widget itself was hidden. isVisible would be false in any
        // case, as the page is not shown in this test.
        QVERIFY(rig.control<OCheckBox>(1017)->isHidden());
        rig.page->onControllerIn(24, 32);
        QCOMPARE(rig.control<QLabel>(1093)->text(), QStringLiteral("PWM 1:"));
        QCOMPARE(rig.control<OCheckBox>(1048)->text(), QStringLiteral("Wave DC Offset"));
        QVERIFY(!rig.control<OCheckBox>(1017)->isHidden());
    }

    void tempoBoxTakesThirtyToThreeHundred()
    {
        Rig rig;
        rig.init();
        // A valid tempo has to reach the clock and the slider, not just the box.
        rig.type(TabKV5::kIdTempo, QStringLiteral("250"));
        QCOMPARE(rig.page->midiClock().tempo(), 250);
        QCOMPARE(rig.control<OCSliderCtrl>(TabKV5::kIdTempoSlider)->value(), 250);
        // One above the upper limit and one below the lower; both are refused and the old tempo
        // returns to the box. A stored tempo outside the range is limited instead, as the settings
        // test shows.
        for (const char* text : {"301", "29"}) {
            rig.type(TabKV5::kIdTempo, QString::fromLatin1(text));
            QCOMPARE(rig.page->midiClock().tempo(), 250);
            QCOMPARE(rig.control<QLineEdit>(TabKV5::kIdTempo)->text(), QStringLiteral("250"));
        }
        rig.control<OCSliderCtrl>(TabKV5::kIdTempoSlider)->setValue(90);
        QCOMPARE(rig.control<QLineEdit>(TabKV5::kIdTempo)->text(), QStringLiteral("90"));
    }

    void clockSourceFollowsTheCheckBoxAndIncomingClock()
    {
        // No clock setting is stored here, and the check box starts checked.
        Rig rig(1, true);
        rig.init();
        auto* label = rig.control<QLabel>(TabKV5::kIdCurrentClock);
        auto* box = rig.control<OCheckBox>(TabKV5::kIdMidiClock);
        QCOMPARE(label->text(), QStringLiteral("Current clock: KV5 Editor"));
        QVERIFY(box->isChecked());
        rig.page->onClockIn(1);
        // While the editor is the clock source, an incoming clock must not go on to the
        // instrument.
        QVERIFY(!rig.output.sent({0xF8, 0xFD, 0xFD}));

        box->click();
        rig.output.log.clear();
        QCOMPARE(label->text(), QStringLiteral("Current clock: none"));
        rig.page->onClockIn(2);
        QCOMPARE(label->text(), QStringLiteral("Current clock: Port #2"));
        rig.page->onClockIn(1);
        // Two clocks came in, from ports 2 and 1, but just one goes on: once one port is the
        // source, the other is not mixed in.
        QCOMPARE(rig.output.log, (std::vector<Message>{{0xF8, 0xFD, 0xFD}}));
        QVERIFY(!box->isChecked());
    }

    void settingsAreReadAtStartAndWrittenOnClose()
    {
        auto rig = std::make_unique<Rig>(6, true);
        // Stored after the page was made and before initPage, so the tempo is read by initPage;
        // 500 is limited to 300.
        rig->settings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kMidiClockTempo, 500);
        // Called directly, because init would empty the log and with it the program change checked
        // next.
        rig->page->initPage();
        QVERIFY(rig->output.sent({0xC0, 6, 0xFD}));
        QCOMPARE(rig->page->midiClock().tempo(), 300);
        QCOMPARE(rig->control<QLineEdit>(TabKV5::kIdProgram)->text(), QStringLiteral("7"));

        rig->page->selectProgram(20);
        rig->type(TabKV5::kIdTempo, QStringLiteral("99"));
        rig->control<OCheckBox>(TabKV5::kIdMidiClock)->click();
        rig->page->closePage();
        using namespace SettingsKeys;
        QCOMPARE(rig->settings.getInt(kLastSettings, kProgram, -1), 20);
        QCOMPARE(rig->settings.getInt(kLastSettings, kMidiClockTempo, -1), 99);
        // The -1 is the default passed in, so at this point the clock setting has not been
        // written. It appears as 0 once the page is destroyed.
        QCOMPARE(rig->settings.getInt(kLastSettings, kMidiClock, -1), -1);
        rig->page.reset();
        QCOMPARE(rig->settings.getInt(kLastSettings, kMidiClock, -1), 0);

        // No program was ever selected: nothing is selected and the box says so.
        Rig none(256);
        none.page->initPage();
        QCOMPARE(none.page->currentProgram(), TabKV5::kNoProgram);
        QCOMPARE(none.control<QLineEdit>(TabKV5::kIdProgram)->text(), QStringLiteral("256"));
    }

    // Undo and redo of the program's changes.

    void sliderDragIsOneStepAndUndoSendsItsValueOnce()
    {
        // Declared before the Rig so that it is destroyed after it. The other way round, the
        // window would delete its child page and the unique_ptr would delete it a second time.
        QDialog window;
        Rig rig;
        rig.page->setParent(&window);
        rig.init();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* slider = rig.control<OCSliderCtrl>(1026);
        // The test adds up to 50 to this value, so it has to start at 77 or less to stay within
        // 127.
        const int before = rig.program[Param::AdsrAttack].value();
        // Pressing and releasing the slider marks the ends of the drag; the three values between
        // them have to become one undo step.
        slider->setSliderDown(true);
        for (int v : {before + 10, before + 20, before + 50}) {
            slider->setValue(v);
        }
        slider->setSliderDown(false);
        QVERIFY(rig.page->canUndo());
        rig.output.log.clear();

        rig.control<QPushButton>(TabKV5::kIdPaste)->setFocus();
        // The key goes to a button and not to the page, which shows that the shortcut works
        // wherever the focus is.
        QTest::keyClick(rig.control<QPushButton>(TabKV5::kIdPaste), Qt::Key_Z, Qt::ControlModifier);
        // One message with the value from before the drag; the values passed on the way are not
        // played back.
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 17, before}}));
        QCOMPARE(rig.program[Param::AdsrAttack].value(), before);
        QCOMPARE(slider->value(), before);
        QCOMPARE(rig.control<QLineEdit>(1025)->text(), QString::number(before));
        QVERIFY(!rig.page->canUndo());

        // Redo, by either key; in a text box nothing was typed in, Ctrl+Z is the page's.
        rig.output.log.clear();
        auto* box = rig.control<QLineEdit>(1025);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 17, before + 50}}));
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(rig.program[Param::AdsrAttack].value(), before + 50);

        // C compares, except in a text box, where it is a letter.
        auto* paste = rig.control<QPushButton>(TabKV5::kIdPaste);
        paste->setFocus();
        QTest::keyClick(paste, Qt::Key_C);
        QVERIFY(rig.page->isComparing());
        QCOMPARE(rig.program[Param::AdsrAttack].value(), before);
        QTest::keyClick(paste, Qt::Key_C);
        QVERIFY(!rig.page->isComparing());
        box->setFocus();
        QTest::keyClick(box, Qt::Key_C);
        QVERIFY(!rig.page->isComparing());
        // The key was typed into the box as text, so the shortcut did not swallow it.
        QVERIFY(box->text().endsWith(QLatin1Char('c')));
        // Takes the page back from the window, leaving the unique_ptr as its only owner.
        rig.page->setParent(nullptr);
    }

    void wholeProgramChangesUndoInOneStep()
    {
        Rig rig;
        rig.init();
        const KV5Data& program = rig.program;
        // A copy of the values, not a view, so it stays fixed while the program goes on changing.
        const ProgramSnapshot start = snapshotOf(program);

        rig.click(TabKV5::kIdRandom);
        QVERIFY(snapshotOf(program) != start);
        rig.page->undo();
        QCOMPARE(snapshotOf(program), start);
        QVERIFY(!rig.page->canUndo());

        rig.control<OCSliderCtrl>(1040)->setValue(3); // resonance
        rig.click(TabKV5::kIdCopy);
        // Both sliders move away from the copied sound, so the paste changes more than one
        // parameter and a single undo has to bring them all back.
        rig.control<OCSliderCtrl>(1040)->setValue(90);
        rig.control<OCSliderCtrl>(1026)->setValue(90);
        const ProgramSnapshot beforePaste = snapshotOf(program);
        rig.click(TabKV5::kIdPaste);
        rig.page->undo();
        QCOMPARE(snapshotOf(program), beforePaste);

        // An incoming controller is a step too.
        rig.page->onControllerIn(73, 7);
        QCOMPARE(program[Param::AdsrAttack].value(), 7);
        rig.page->undo();
        QCOMPARE(program[Param::AdsrAttack].value(), 90);
    }

    void undoRestoresUnknownValuesAsUnknownAndSendsNothingForThem()
    {
        Rig rig(41); // a user program: nothing of it is known
        rig.init();
        rig.click(TabKV5::kIdFactoryDefault);
        QVERIFY(rig.program.isAllKnown());
        rig.output.log.clear();

        rig.page->undo();
        // An unknown value has no number to send, so going back to a program of unknown values is
        // silent.
        QVERIFY(rig.output.log.empty());
        QVERIFY(!rig.program.isAnyKnown());
        QCOMPARE(rig.control<QLineEdit>(1025)->text(), QStringLiteral("???"));
        QCOMPARE(rig.control<QComboBox>(TabKV5::kIdOscillatorMode)->currentIndex(), -1);
        QVERIFY(rig.control<OCheckBox>(1053)->isHighlighted());

        // Another program is a clean start, and a step of its own.
        rig.page->redo();
        QVERIFY(rig.page->canUndo());
        rig.page->selectProgram(3);
        // Choosing a program can be undone but does not count as an unsaved edit.
        QVERIFY(rig.page->canUndo());
        QVERIFY(!rig.page->hasUnsavedEdits());
    }

    // However the program changes, the sound edited before it comes back with one Undo, on
    // its own program, and a Redo goes to the program chosen.
    void programChangeKeepsTheEditedSoundForUndo_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("typed into the box") << 0;
        QTest::newRow("arrows clicked three times") << 1;
        QTest::newRow("program change from MIDI") << 2;
    }
    void programChangeKeepsTheEditedSoundForUndo()
    {
        QFETCH(int, how);
        Rig rig;
        rig.init();
        const int attack = rig.program[Param::AdsrAttack].value();
        rig.control<OCSliderCtrl>(1026)->setValue(attack + 9);
        const ProgramSnapshot edited = snapshotOf(rig.program);
        QVERIFY(rig.page->hasUnsavedEdits());

        int chosen = 0;
        if (how == 0) {
            rig.type(TabKV5::kIdProgram, QStringLiteral("5"));
            chosen = 4;
        } else if (how == 1) {
            // Three steps from program 1 lead to program 4. The single undo below has to pass over
            // all three clicks and not just the last.
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(rig.control<UpDownCtrl>(TabKV5::kIdUpDown)->upButton(),
                                  Qt::LeftButton);
            chosen = 4;
        } else {
            rig.page->selectProgram(9);
            chosen = 9;
        }
        QCOMPARE(rig.page->currentProgram(), chosen);
        QVERIFY(!rig.page->hasUnsavedEdits());
        QVERIFY(rig.page->canUndo());

        rig.output.log.clear();
        rig.page->undo();
        QCOMPARE(rig.page->currentProgram(), 1);
        QCOMPARE(rig.control<QLineEdit>(TabKV5::kIdProgram)->text(), QStringLiteral("2"));
        QCOMPARE(snapshotOf(rig.program), edited);
        QVERIFY(rig.page->hasUnsavedEdits());
        // The instrument gets program 2 again first, then the edit on top of it.
        QVERIFY(rig.output.log.size() > 3);
        QCOMPARE(std::vector<Message>(rig.output.log.begin(), rig.output.log.begin() + 3),
                 (std::vector<Message>{{kAllNotesOff, 0, 0}, {0xC0, 1, 0xFD}, {kPause, 100, 0}}));
        QVERIFY(std::find(rig.output.log.begin(), rig.output.log.end(),
                          Message{kControlChange, 17, attack + 9}) != rig.output.log.end());

        rig.page->redo();
        QCOMPARE(rig.page->currentProgram(), chosen);
        QVERIFY(!rig.page->hasUnsavedEdits());
        // The first undo leaves the chosen program and returns to the edited sound, the second
        // takes back the slider edit itself.
        rig.page->undo();
        rig.page->undo();
        QCOMPARE(rig.program[Param::AdsrAttack].value(), attack);
        QVERIFY(!rig.page->hasUnsavedEdits());
    }

    void compareSendsExactlyTheDifferenceEachWay()
    {
        Rig rig;
        rig.init();
        const int attack = rig.program[Param::AdsrAttack].value();
        const int resonance = rig.program[Param::Resonance].value();
        // One edit by slider and one by text box, so that both ways of editing count for the
        // comparison.
        rig.control<OCSliderCtrl>(1026)->setValue(attack + 9);
        rig.type(1039, QString::number(resonance + 4));
        QVERIFY(rig.page->hasUnsavedEdits());
        rig.output.log.clear();

        auto* compare = rig.control<QPushButton>(TabKV5::kIdCompare);
        compare->click();
        QVERIFY(rig.page->isComparing());
        QVERIFY(compare->isChecked());
        // Just the two parameters that differ are sent, with their stored values; switching back
        // sends the same two with the edited ones.
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 17, attack},
                                                       {kControlChange, 15, resonance}}));
        rig.output.log.clear();
        compare->click();
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 17, attack + 9},
                                                       {kControlChange, 15, resonance + 4}}));

        // An edit while comparing goes back to the edited sound first, then changes it.
        compare->click();
        rig.output.log.clear();
        rig.control<OCSliderCtrl>(1028)->setValue(11); // decay
        QVERIFY(!rig.page->isComparing());
        QVERIFY(!compare->isChecked());
        // The edited values have to go out before the new decay, or the instrument would keep the
        // stored sound with only the decay changed.
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 17, attack + 9},
                                                       {kControlChange, 15, resonance + 4},
                                                       {kControlChange, 19, 11}}));
        QCOMPARE(rig.program[Param::AdsrAttack].value(), attack + 9);
    }

    void compareOnAUserProgramSelectsTheStoredOneAgain()
    {
        Rig rig(41);
        rig.init();
        // Makes a single parameter known; the rest of this user program stays unknown.
        rig.control<OCSliderCtrl>(1026)->setValue(50);
        rig.output.log.clear();
        rig.page->setComparing(true);
        // The editor does not know the stored sound: the instrument loads it again.
        QCOMPARE(rig.output.log,
                 (std::vector<Message>{{0xFF, 0xFD, 0xFD}, {kPause, 1000, 0}, {kAllNotesOff, 0, 0},
                                       {0xC0, 41, 0xFD}, {kPause, 100, 0}}));
        QCOMPARE(rig.control<QLineEdit>(1025)->text(), QStringLiteral("???"));
        rig.output.log.clear();
        rig.page->setComparing(false);
        // Going back sends just the one value the editor knows, on top of the sound the instrument
        // has loaded again.
        QCOMPARE(rig.output.log, (std::vector<Message>{{kControlChange, 17, 50}}));
    }

    void everyControlTellsWhatItDoesAndParametersTheirController()
    {
        Rig rig;
        rig.init();
        // The pattern takes only names made of ctl and digits, so helper widgets without such a
        // name are left out.
        const QList<QWidget*> controls = rig.page->findChildren<QWidget*>(
            QRegularExpression(QStringLiteral("^ctl\\d+$")));
        // Without this, a pattern that finds nothing would let the loop below pass without
        // checking a single widget.
        QVERIFY(controls.size() > 80);
        for (const QWidget* w : controls) {
            QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
        }
        for (const SliderRow& row : kSliderRows) {
            const ParamInfo& info = paramInfo(row.param);
            const QString text = rig.control<QWidget>(row.sliderId)->toolTip();
            // The full stop closes the number, so controller 1 is not found inside controller 17.
            QVERIFY2(text.contains(QStringLiteral("controller %1.").arg(info.controller)),
                     qPrintable(text));
            // Further numbers accepted on input, such as 73 for the attack's 17, have to be named
            // as well.
            for (uint8_t also : info.alsoOnInput()) {
                QVERIFY2(text.contains(QString::number(also)), qPrintable(text));
            }
            QVERIFY(text.contains(QStringLiteral("0 to 127")));
        }
        QVERIFY(rig.control<QWidget>(1017)->toolTip().contains(QStringLiteral("controller 65")));
        QVERIFY(rig.control<QWidget>(TabKV5::kIdOscillatorMode)->toolTip().contains(
            QStringLiteral("26, 27, 126 and 127")));
    }

    void savedAndLoadedPresetsNameTheSound()
    {
        QTemporaryDir dir;
        Rig rig;
        rig.init();
        rig.dialogs.savePath = dir.filePath(QStringLiteral("Bright Bass.kv5"));
        rig.control<OCSliderCtrl>(1026)->setValue(33);
        rig.click(TabKV5::kIdSave);
        // Before the first save the proposal comes from the program number as the box shows it;
        // afterwards it is the name of the saved file without its ending.
        QCOMPARE(rig.dialogs.suggested, QStringLiteral("Program 2"));
        QCOMPARE(rig.page->presetName(), QStringLiteral("Bright Bass"));
        // Saving makes the current sound the reference, so the change made before it no longer
        // counts as unsaved.
        QVERIFY(!rig.page->hasUnsavedEdits());
        rig.control<OCSliderCtrl>(1026)->setValue(34);
        QVERIFY(rig.page->hasUnsavedEdits());
        rig.click(TabKV5::kIdSave);
        QCOMPARE(rig.dialogs.suggested, QStringLiteral("Bright Bass"));
    }

    // A QDialog closes on Escape and may press its default button on Return, so the page has to
    // keep both keys from reaching its window.
    void enterAndEscapeDoNothing()
    {
        QDialog window;
        Rig rig;
        rig.page->setParent(&window);
        rig.init();
        window.show();
        QTest::keyClick(rig.control<QLineEdit>(1025), Qt::Key_Escape);
        QTest::keyClick(rig.control<QLineEdit>(1025), Qt::Key_Return);
        QVERIFY(window.isVisible());
        // The result 0 is also what a rejected dialog has, so the check on visibility is the one
        // that notices Escape; this one notices an accepted dialog.
        QCOMPARE(window.result(), 0);
        rig.page->setParent(nullptr);
    }
};

// Widgets need a QApplication before the first of them is made. The arguments are passed on so
// that single tests can be picked on the command line, and the exit code is 0 only if no test
// failed.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    SoundPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "soundpage_test.moc"
