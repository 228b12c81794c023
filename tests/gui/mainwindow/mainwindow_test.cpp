/*
 * Drives the editor window CKV5EditDlg the way a user, a MIDI keyboard or a signal would, and
 * checks what it shows, stores and sends. A typical test fills an in-memory settings store, builds
 * the dialog from it, attaches a RecordingOutput or a virtual MIDI platform, acts on the controls
 * and then compares the messages byte for byte. The store has to be filled before the dialog is
 * built, because the dialog takes its start values from there. Message boxes block their caller,
 * so the helpers queue the answer on a timer before the action that opens the box. Recordings and
 * presets go to temporary folders, one data folder per test run, so that no test finds the files
 * of another.
 */
#include "firmware/firmwareentry.h"
#include "firmware/tabsettings.h"
#include "mapping/tabmapping.h"
#include "midi/virtualmidiplatform.h"
#include "player/song.h"
#include "settings/memorysettingsstore.h"
#include "sound/presetbrowser.h"
#include "sound/presetfile.h"
#include "sound/tabkv5.h"
#include "ui/pianokeyboardview.h"
#include "support/recordingoutput.h"
#include "widgets/activitylight.h"
#include "ui/kv5editdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <memory>

using Message = RecordingOutput::Message;

namespace {

// A store whose editor's MIDI clock is off: tests that compare the messages sent while the
// event loop runs must not see timing clocks, however slowly the machine runs them.
void turnEditorClockOff(MemorySettingsStore& store)
{
    // Call this before the dialog is built from the store, as the callers here do; the setting is
    // meant for the window's start.
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
}

// What a message box of the window asked, and whether one was shown at all.
struct Asked
{
    // Stays false if no box came up in time, which lets a test prove that nothing was asked.
    bool shown = false;
    QString text;
};

// Answers the next message box, once it is open, with a key (Escape, Alt+D...), as the user
// would; gives up after a second.
std::shared_ptr<Asked> answerNextBox(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The caller gets this object back at once, while the box opens later. Shared ownership keeps
    // it valid for the timer callbacks, even if the test has dropped its copy by then.
    auto asked = std::make_shared<Asked>();
    auto tries = std::make_shared<int>(0);
    // The function has to schedule itself again, so it holds a pointer to its own holder. That is
    // a reference cycle, and both ways out below set the holder to null to break it. The timer
    // runs a copy of the function, so clearing the holder does not destroy the code that is
    // running.
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [asked, tries, attempt, key, modifiers] {
        // The cast gives null for a modal window of another kind, which is then treated like no
        // box at all: the next try looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            // 100 looks with 10 ms between them make the second after which it gives up. The flag
            // in the result then remains false.
            if (++*tries < 100)
                QTimer::singleShot(10, *attempt);
            else
                *attempt = nullptr;
            return;
        }
        // Text and flag are stored before the key goes out, since the key may close the box and
        // end its life.
        asked->shown = true;
        asked->text = box->text() + QLatin1Char(' ') + box->informativeText();
        // Its buttons' Alt keys work in the active window.
        box->activateWindow();
        (void)QTest::qWaitForWindowActive(box);
        // The key goes to the box itself. Escape picks its cancelling button, and Alt with a
        // letter picks the button with that mnemonic.
        QTest::keyClick(box, static_cast<Qt::Key>(key), modifiers);
        *attempt = nullptr;
    };
    // The timer fires once an event loop runs, normally the one inside the box's own exec. So
    // queue the answer first and then do what opens the box; the other way round, the opening call
    // would block with nobody to answer.
    QTimer::singleShot(0, *attempt);
    return asked;
}

// A key as the window system hands it over to the focused control: first the shortcut
// override (with the key's position, scanCode of set 1, which the computer keyboard plays by);
// taken by no one, the key goes to the window's shortcuts and then to the control; taken, it
// is the control's (or the keyboard's). Then the release.
void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers, quint32 scanCode,
             const QString& text = QString())
{
    // The target is fixed here, before the press, and gets the release too, even if the press
    // moves the focus elsewhere. A failed check leaves just this helper, and the test is marked as
    // failed.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    // X11 key codes are the set 1 scan codes plus 8, so the key at Z's place, scan code 44,
    // arrives as 52. The code tells the position, while key and text tell the letter.
    QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, scanCode + 8, 0, 0, text);
    // Qt creates events as accepted. Without clearing the flag, the test below would find the key
    // taken even if nobody had looked at it.
    override.setAccepted(false);
    QApplication::sendEvent(focus, &override);
    if (override.isAccepted()) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode + 8, 0, 0, text);
        // From the window system, as a real key is: not offered to the shortcuts again.
        QSpontaneKeyEvent::setSpontaneous(&press);
        // Sent through notify because sendEvent would reset the spontaneous flag that was just
        // set.
        qApp->notify(focus, &press);
    } else {
        // QTest's key press offers the key to the window's shortcuts first and then to the widget,
        // which is the path of a key nobody claimed. It carries no scan code.
        QTest::keyPress(focus, key, modifiers);
    }
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode + 8, 0, 0, text);
    QSpontaneKeyEvent::setSpontaneous(&release);
    qApp->notify(focus, &release);
    // Lets the effects that were posted rather than done directly take place before the caller
    // compares anything.
    QCoreApplication::processEvents();
}

// A platform with the instrument on output 1, and a store that opens it.
struct InstrumentRig
{
    // Declare the rig before the dialog that uses it: locals are destroyed in reverse order, so
    // platform and store then outlive the window.
    InstrumentRig()
    {
        platform.addDevice(MidiDirection::output, "KV5");
        store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
        turnEditorClockOff(store);
    }
    // A firmware stream of two and a half pieces: one system-exclusive message.
    static std::vector<uint8_t> stream()
    {
        // The result is 0xF0, then 598 bytes of 0x11, then 0xF7. The filler value is easy to
        // recognise, so a test can count how much of the stream still reached the output after a
        // cancel.
        std::vector<uint8_t> bytes(600, 0x11);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        return bytes;
    }
    // Starts an update whose first piece stays on its way until completeLongMessages.
    bool startUpdate(CKV5EditDlg& dlg)
    {
        // Must be set before the upload starts. Otherwise the first piece could be reported as
        // done at once and the update would run on, instead of standing still in the middle.
        platform.setHoldLongDone(true);
        const std::vector<uint8_t> bytes = stream();
        if (!dlg.setupPage().startUpload(bytes, true, 0))
            return false;
        // The upload sends from the event loop, so this waits until a long message has appeared at
        // the platform. It gives false if none does before the wait runs out.
        return QTest::qWaitFor([this] {
            const auto sent = platform.sent();
            return std::any_of(sent.begin(), sent.end(),
                               [](const VirtualMidiPlatform::Sent& m) { return m.isLong; });
        });
    }
    VirtualMidiPlatform platform;
    MemorySettingsStore store;
};

} // namespace

// Qt Test runs the private slots as tests, in the order of their declaration here. A slot whose
// name ends in _data is not a test: it fills the table for the slot of the same name, which then
// runs once per row. init runs before each of these runs, rows included.
class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts with a data folder of its own: no recordings, no presets.
    void init()
    {
        // Assigning the new folder destroys the previous one, and QTemporaryDir then deletes it
        // with its contents. The dialogs are locals of the tests, so none of them is alive at this
        // point.
        mData = std::make_unique<QTemporaryDir>();
        // On Linux, Qt derives the user's data location from this variable. It has to be in place
        // before a test builds a dialog, which looks for kept recordings at its start.
        qputenv("XDG_DATA_HOME", QFile::encodeName(mData->path()));
    }
    void firstStartShowsTheDefaults();
    void storedValuesAreCorrected_data();
    void storedValuesAreCorrected();
    void noteOnAndOffFollowTheHeldNotes();
    void allNotesOffReleasesKeysAndSendsBothControllers();
    void typedValuesKeepTheirLowByte_data();
    void typedValuesKeepTheirLowByte();
    void enterDoesNotCloseAndEscapeSkipsTheCloseSteps();
    void closeWritesTheSettings();
    void tabsSwitchThePageByKeyboardToo();
    void f1ShowsTheAboutBox();
    void startPlaysBothSongsAndStopsThem();
    void recordingsJoinTheListOnlyWithNotes();
    void mouseOnAKeyPlaysWithTheWindowsVelocity();
    void incomingMidiPlaysThroughTheWindow();
    void escapeInsideAPageLeavesTheWindowOpen();
    void heldComputerKeyPlaysOnceThroughItsRepeats();
    void typingIntoTheSpeechTextStaysTyping();
    void recordingsAreKeptExportedImportedAndDeleted();
    void titleShowsThePresetAndUnsavedEdits();
    void octaveShiftMovesTheNotesTheKeysPlay();
    void libraryListsAFolderAndSendsAClickedPreset();
    void everyControlOfEveryPageHasATooltip();
    void rightClickOpensTheMenuOnlyOnTheBackground();
    void arrowKeysOnTheTabsKeepStepping();
    void mappingPageFollowsTheListedFirmwareAfterADrop();
    void noticesAreShownOneAfterAnother();
    void activityLightOfInput1GoesOnAndOff();
    // Nothing the musician made is lost by a close.
    void unsavedWorkIsAskedAboutBeforeTheWindowGoes_data();
    void unsavedWorkIsAskedAboutBeforeTheWindowGoes();
    void escapeThatClosesAListNeverClosesTheWindow();
    void closeDuringAnUpdateCancelsItCleanly_data();
    void closeDuringAnUpdateCancelsItCleanly();
    void signalEndsARunningUpdateCleanlyWithoutAsking();
    void signalDuringAQuestionClosesWithoutAnAnswer();
    void titleFollowsUndoRenameAndDeleteOfTheLoadedPreset();
    // The computer keyboard plays only plain keys for the window.
    void computerKeyboardLeavesShortcutsAndMessageBoxesAlone();
    void undoWorksWhereverTheFocusIs_data();
    void undoWorksWhereverTheFocusIs();
    void recordKeepsTheFocusAndAnEmptyTakeIsTold();
    void windowShrinksAndScrollsItsPages();

private:
    // Kept as a member so that the folder lives as long as the test that uses it; init replaces it
    // for the next one.
    std::unique_ptr<QTemporaryDir> mData;
    template <typename T> T* control(CKV5EditDlg& dlg, int id)
    {
        // Controls are found by object name, "ctl" and the number. The type counts too: asking for
        // a QSlider with the number of a QLineEdit gives null. With T as QWidget, a control of
        // whatever kind is found.
        return dlg.findChild<T*>(QStringLiteral("ctl%1").arg(id));
    }
};

// An empty store stands for a first start, so the values checked here are the window's built-in
// ones. Later tests lean on them: velocity 127, modulation 64 and tempo 100 turn up there as
// expected results.
void MainWindowTest::firstStartShowsTheDefaults()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    QCOMPARE(dlg.currentPageIndex(), 0);
    QCOMPARE(dlg.velocity(), 127);
    QCOMPARE(dlg.modulation(), 64);
    QCOMPARE(dlg.tempo(), 100);
    QVERIFY(!dlg.overwriteVelocity());
    QVERIFY(!control<QCheckBox>(dlg, CKV5EditDlg::kIdActivateKeyboard)->isChecked());
    QVERIFY(!control<QCheckBox>(dlg, CKV5EditDlg::kIdUseForMidiIn)->isChecked());
    // The text boxes and the slider are checked apart from the getters, since a value can be right
    // inside while its control was not updated.
    QCOMPARE(control<QLineEdit>(dlg, CKV5EditDlg::kIdVelocityEdit)->text(), QStringLiteral("127"));
    QCOMPARE(control<QLineEdit>(dlg, CKV5EditDlg::kIdTempoEdit)->text(), QStringLiteral("100"));
    QCOMPARE(control<QSlider>(dlg, CKV5EditDlg::kIdModulationSlider)->value(), 64);
    // The bare title means that no preset is loaded and nothing is edited; a star or a preset name
    // would stand in front.
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Ornvek KV5 Editor 1.6.3"));
}

void MainWindowTest::storedValuesAreCorrected_data()
{
    QTest::addColumn<int>("songTempo");
    QTest::addColumn<int>("lastTab");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("page");
    // The two values are corrected in different ways. Tempo 10 is outside the range and is
    // replaced by the default 100, while tab 7 is pulled back to the nearest page, the last one.
    QTest::newRow("tempo too slow, tab too high") << 10 << 7 << 100 << CKV5EditDlg::kTabCount - 1;
    // 250 becomes 100 as well and not the upper limit, which shows that a tempo out of range falls
    // back to the default. Tab -3 ends at page 0.
    QTest::newRow("tempo too fast, tab negative") << 250 << -3 << 100 << 0;
    // With 10 refused above and 15 kept here, the lowest tempo allowed lies somewhere from 11 to
    // 15.
    QTest::newRow("in range") << 15 << 2 << 15 << 2;
}

void MainWindowTest::storedValuesAreCorrected()
{
    QFETCH(int, songTempo);
    QFETCH(int, lastTab);
    QFETCH(int, tempo);
    QFETCH(int, page);
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "SONG_TEMPO", songTempo);
    store.putInt("LAST_SETTINGS", "LAST_TAB", lastTab);
    CKV5EditDlg dlg(store);
    QCOMPARE(dlg.tempo(), tempo);
    QCOMPARE(dlg.currentPageIndex(), page);
    // The window's own page index and the tab control could drift apart, so both must show the
    // corrected page.
    QCOMPARE(control<QTabWidget>(dlg, CKV5EditDlg::kIdTabs)->currentIndex(), page);
}

// Checks the bookkeeping of held notes. The window sends a note-on when the note was not held
// before, and reports through its last argument whether the state changed.
void MainWindowTest::noteOnAndOffFollowTheHeldNotes()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    // Starts as true so that the first check proves noteOn wrote false; a call that left it alone
    // would be noticed.
    bool changed = true;

    // A note-on with velocity 0 starts nothing: no key goes down, nothing is reported as changed
    // and nothing is sent.
    dlg.noteOn(60, 0, changed);
    QVERIFY(!changed);
    QVERIFY(out.messages.empty());

    dlg.noteOn(60, 100, changed);
    QVERIFY(changed);
    // Keys are counted from the left end of the drawn keyboard, which begins at note 24 when no
    // octave shift is set. Note 60 is therefore key 60 - 24 = 36.
    QVERIFY(dlg.isKeyPressed(36));
    // The note is already held, so the second note-on is swallowed. The list still has one
    // message, with the first velocity of 100.
    dlg.noteOn(60, 90, changed);
    QVERIFY(!changed);
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 60, 100}}));

    out.messages.clear();
    // Note 20 is not held, yet its note-off goes out, so a note the window knows nothing of can
    // still be ended. The velocity is cut to seven bits: 0x85 & 0x7F = 0x05.
    dlg.noteOff(20, 0x85, changed);
    QVERIFY(!changed);
    QCOMPARE(out.messages, (std::vector<Message>{{0x80, 20, 0x05}}));

    out.messages.clear();
    dlg.noteOff(60, 0, changed);
    QVERIFY(changed);
    QVERIFY(!dlg.isKeyPressed(36));
    // Starting the note once more shows that the note-off really released it. Had it still counted
    // as held, the second message below would be missing.
    dlg.noteOn(60, 90, changed);
    QCOMPARE(out.messages, (std::vector<Message>{{0x80, 60, 0}, {0x90, 60, 90}}));
}

// Checks the way out of a hanging note: the button clears the held notes inside the window as well
// as silencing the instrument.
void MainWindowTest::allNotesOffReleasesKeysAndSendsBothControllers()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    bool changed = false;
    dlg.noteOn(60, 100, changed);
    out.messages.clear();
    QTest::mouseClick(control<QWidget>(dlg, CKV5EditDlg::kIdAllNotesOff), Qt::LeftButton);
    QVERIFY(!dlg.isKeyPressed(36));
    // In MIDI, controller 120 is All Sound Off and 123 is All Notes Off. Both go out on the first
    // channel, in this order; other tests look for the same pair when the window closes.
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
    // The note can be started again although its note-off never came.
    dlg.noteOn(60, 100, changed);
    QVERIFY(changed);
}

// Each row names the box, what is typed, what the box shows after Enter, and the modulation value
// that must be sent, with -1 for no message at all.
void MainWindowTest::typedValuesKeepTheirLowByte_data()
{
    QTest::addColumn<int>("editId");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("sentController");
    // A typed number is cut to its low byte: 300 - 256 = 44. That is a valid tempo, so 44 stays.
    QTest::newRow("tempo 300") << int(CKV5EditDlg::kIdTempoEdit) << "300" << "44" << -1;
    // 10 has nothing to cut but is below the tempo range, so the box goes back to 100, the same
    // correction a stored tempo gets.
    QTest::newRow("tempo 10") << int(CKV5EditDlg::kIdTempoEdit) << "10" << "100" << -1;
    // The cut value 44 is within 0 to 127, so it is taken and sent as controller 1.
    QTest::newRow("modulation 300") << int(CKV5EditDlg::kIdModulationEdit) << "300" << "44" << 44;
    // 200 fits into a byte and is not cut, but it is above 127. The box returns to the old value
    // 64 and nothing is sent.
    QTest::newRow("modulation 200") << int(CKV5EditDlg::kIdModulationEdit) << "200" << "64" << -1;
    QTest::newRow("modulation -1") << int(CKV5EditDlg::kIdModulationEdit) << "-1" << "64" << -1;
    // Text that is no number is handled like a number out of range: the old value comes back.
    QTest::newRow("modulation text") << int(CKV5EditDlg::kIdModulationEdit) << "abc" << "64" << -1;
    QTest::newRow("velocity 90") << int(CKV5EditDlg::kIdVelocityEdit) << "90" << "90" << -1;
}

void MainWindowTest::typedValuesKeepTheirLowByte()
{
    QFETCH(int, editId);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, sentController);
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* edit = control<QLineEdit>(dlg, editId);
    edit->setFocus();
    // Selecting the old text lets the typed characters replace it. Without this, "90" would be
    // added to the "127" already there.
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    // Return is what makes the box take its text. It must stop there and not reach the dialog,
    // which is why the window is checked for being open afterwards.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), shown);
    QVERIFY(dlg.isVisible());
    // The tempo and velocity rows expect silence: changing these values concerns the editor's own
    // playing and sends nothing.
    if (sentController < 0)
        QVERIFY(out.messages.empty());
    else
        QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 1, sentController}}));
}

// Covers the two keys a Qt dialog normally reacts to by itself: Return, which would press a
// default button, and Escape, which would reject it.
void MainWindowTest::enterDoesNotCloseAndEscapeSkipsTheCloseSteps()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::keyClick(&dlg, Qt::Key_Return);
    QVERIFY(dlg.isVisible());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    // closeWritesTheSettings shows that a regular close stores this entry. Its absence here proves
    // that Escape left without those steps.
    QVERIFY(!store.contains("LAST_SETTINGS", "SONG_TEMPO"));
    // Nothing is left sounding.
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
}

// The counterpart to leaving by Escape: closing the window stores the page, the velocity switch,
// the modulation and the tempo.
void MainWindowTest::closeWritesTheSettings()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    control<QTabWidget>(dlg, CKV5EditDlg::kIdTabs)->setCurrentIndex(2);
    // The click switches the box on from its default of off, so the 1 checked below cannot be a
    // value that was there anyway.
    control<QCheckBox>(dlg, CKV5EditDlg::kIdUseForMidiIn)->click();
    dlg.close();
    // The fallback -1 is none of the expected values, so an entry that was not written fails the
    // comparison instead of passing by chance.
    QCOMPARE(store.getInt("LAST_SETTINGS", "LAST_TAB", -1), 2);
    QCOMPARE(store.getInt("LAST_SETTINGS", "OVERWRITE_VELOCITY", -1), 1);
    QCOMPARE(store.getInt("LAST_SETTINGS", "MODULATION", -1), 64);
    QCOMPARE(store.getInt("LAST_SETTINGS", "SONG_TEMPO", -1), 100);
}

void MainWindowTest::tabsSwitchThePageByKeyboardToo()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The tab widget holds both the pages and the row of tabs. The arrow keys work on the row, so
    // it gets the focus and the key.
    auto* tabs = control<QTabWidget>(dlg, CKV5EditDlg::kIdTabs)->tabBar();
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Right);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(dlg.currentPageIndex(), 1);
    // The index alone would not show that the page really changed, so the new page must be visible
    // and the old one hidden.
    QVERIFY(dlg.findChild<QWidget*>(QStringLiteral("pageSettings"))->isVisible());
    QVERIFY(!dlg.findChild<QWidget*>(QStringLiteral("pageKV5"))->isVisible());
}

void MainWindowTest::f1ShowsTheAboutBox()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QString title;
    // Queued before F1 is pressed, since the box runs its own event loop and the key click returns
    // after it has closed. The timer fires inside that loop.
    QTimer::singleShot(0, [&title] {
        QWidget* about = QApplication::activeModalWidget();
        if (about != nullptr) {
            title = about->windowTitle();
            // Without this the key click below would not come back, as nobody else closes the box.
            about->close();
        }
    });
    QTest::keyClick(&dlg, Qt::Key_F1);
    QCOMPARE(title, QStringLiteral("About KV5Edit"));
    QVERIFY(dlg.isVisible());
}

// START is a toggle: the same button starts and stops, and its text tells which comes next. RECORD
// is locked while a song plays.
void MainWindowTest::startPlaysBothSongsAndStopsThem()
{
    MemorySettingsStore store;
    RecordingOutput out;
    CKV5EditDlg dlg(store);
    dlg.setOutput(&out);
    auto* list = control<QComboBox>(dlg, CKV5EditDlg::kIdSongList);
    auto* start = control<QPushButton>(dlg, CKV5EditDlg::kIdStart);
    auto* pause = control<QPushButton>(dlg, CKV5EditDlg::kIdPause);
    // The list starts with three songs. Index 2 is the last of them, the one that uses both
    // players at once.
    list->setCurrentIndex(2);
    start->click();
    QCOMPARE(start->text(), QStringLiteral("STOP"));
    QVERIFY(pause->isEnabled());
    QVERIFY(!control<QPushButton>(dlg, CKV5EditDlg::kIdRecord)->isEnabled());
    QVERIFY(playerA().hasEvents());
    QVERIFY(playerB().hasEvents());
    start->click();
    QCOMPARE(start->text(), QStringLiteral("START"));
    QVERIFY(!pause->isEnabled());
    QVERIFY(!playerA().hasEvents());
    QVERIFY(!playerB().hasEvents());
    // Searched for rather than compared with the whole list, because notes of the songs may have
    // been sent before the stop.
    QVERIFY(std::find(out.messages.begin(), out.messages.end(), Message{0xB0, 123, 0}) !=
            out.messages.end());
}

// A take without notes is dropped. Takes with notes are added behind the three songs that are
// there from the start, selected, and numbered in order.
void MainWindowTest::recordingsJoinTheListOnlyWithNotes()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    auto* list = control<QComboBox>(dlg, CKV5EditDlg::kIdSongList);
    auto* start = control<QPushButton>(dlg, CKV5EditDlg::kIdStart);
    auto* record = control<QPushButton>(dlg, CKV5EditDlg::kIdRecord);

    record->click();
    QCOMPARE(start->text(), QStringLiteral("STOP REC"));
    QCOMPARE(control<QPushButton>(dlg, CKV5EditDlg::kIdPause)->text(), QStringLiteral("PAUSE REC"));
    // START doubles as the stop button of a recording. No note came in between, so the take is
    // empty.
    start->click();
    QCOMPARE(list->count(), 3);

    bool changed = false;
    // The first take with notes is number 1, so the empty one before it used up no number. Take 1
    // brings the list to 4 entries, take 2 to 5.
    for (int take = 1; take <= 2; ++take) {
        record->click();
        dlg.noteOn(60, 100, changed);
        dlg.noteOff(60, 0, changed);
        start->click();
        QCOMPARE(list->count(), 3 + take);
        QCOMPARE(list->currentText(), QStringLiteral("Recording #%1").arg(take));
    }
}

void MainWindowTest::mouseOnAKeyPlaysWithTheWindowsVelocity()
{
    MemorySettingsStore store;
    RecordingOutput out;
    CKV5EditDlg dlg(store);
    dlg.setOutput(&out);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* slider = control<QSlider>(dlg, CKV5EditDlg::kIdVelocitySlider);
    // A value other than the default 127, so the note-on checked below shows that the slider is
    // followed.
    slider->setValue(90);
    out.messages.clear();

    // Key 36 (note 60) is white; press it low down, below the black keys.
    const KeyRect r = dlg.keys().key(36).rect;
    // The key's rectangle is given in the coordinates of the content area, and childAt finds the
    // widget drawn at that point.
    QWidget* view = dlg.content().childAt(QPoint(r.left + 2, r.bottom - 3));
    QVERIFY(view != nullptr);
    // Mouse events take positions relative to the widget that gets them, so the point is converted
    // from the content area to the view.
    const QPoint at = view->mapFrom(&dlg.content(), QPoint(r.left + 2, r.bottom - 3));
    QTest::mousePress(view, Qt::LeftButton, {}, at);
    QVERIFY(dlg.isKeyPressed(36));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at);
    QVERIFY(!dlg.isKeyPressed(36));
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 60, 90}, {0x80, 60, 0}}));
}

// Runs the whole way from an input port through the window to the output port, on virtual devices
// named in the store.
void MainWindowTest::incomingMidiPlaysThroughTheWindow()
{
    VirtualMidiPlatform platform;
    platform.addDevice(MidiDirection::input, "Keys");
    platform.addDevice(MidiDirection::output, "KV5");
    MemorySettingsStore store;
    store.putString("LAST_IN_DEVICE1", "NAME", "Keys");
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    // Neither value is a default, so the effects checked later must come from the store: program 9
    // at the start, and the window's velocity in place of the played one.
    store.putInt("LAST_SETTINGS", "PROGAM", 9);
    store.putInt("LAST_SETTINGS", "OVERWRITE_VELOCITY", 1);
    CKV5EditDlg dlg(store, &platform);

    // What reached the instrument, without the editor's running MIDI clock.
    auto played = [&platform] {
        // 0xF8 is MIDI's timing clock. As a real-time byte it may stand even in the middle of
        // another message, so it is taken out byte by byte before anything is compared.
        std::vector<uint8_t> bytes = platform.sentBytes("KV5");
        bytes.erase(std::remove(bytes.begin(), bytes.end(), uint8_t{0xF8}), bytes.end());
        return bytes;
    };
    auto hasProgramChange = [&played] {
        // Looks for the two bytes 0xC0, 9 anywhere in the output, since the start may send other
        // things around them.
        const std::vector<uint8_t> bytes = played();
        const uint8_t change[] = {0xC0, 9};
        return std::search(bytes.begin(), bytes.end(), std::begin(change), std::end(change)) !=
               bytes.end();
    };

    // The stored program is selected on the instrument at start.
    QTRY_VERIFY(hasProgramChange());

    // A note from the keyboard lights its key and is played with the window's velocity.
    bool startUpDone = false;
    // The callback comes after the work the device manager had scheduled before it. Waiting for
    // that keeps late start-up messages out of the comparisons below.
    dlg.deviceManager().afterScheduled([&startUpDone] { startUpDone = true; });
    QTRY_VERIFY(startUpDone);
    platform.clearSent();
    // Played with velocity 33, but 127 must come out: the velocity switch is on and the window's
    // own velocity is still at its default.
    platform.inject("Keys", {0x90, 60, 33});
    QTRY_VERIFY(dlg.isKeyPressed(36));
    QTRY_COMPARE(played(), (std::vector<uint8_t>{0x90, 60, 127}));
    // Controller 1 moves the modulation wheel and goes on to the instrument.
    platform.clearSent();
    // 100 differs from the starting value 64, so reading it back proves that the controller moved
    // the wheel.
    platform.inject("Keys", {0xB0, 1, 100});
    QTRY_COMPARE(dlg.modulation(), 100);
    QTRY_COMPARE(played(), (std::vector<uint8_t>{0xB0, 1, 100}));
}

// Escape has two meanings here. In some pages it belongs to the control with the focus, and on the
// setup page it goes through to the window.
void MainWindowTest::escapeInsideAPageLeavesTheWindowOpen()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    struct Case
    {
        int page;
        int control;
    };
    // A text box of the sound page, the list of the mapping page, the text of the speech page.
    for (const Case& c :
         {Case{CKV5EditDlg::kSoundPage, 1025}, Case{CKV5EditDlg::kMappingPage, 1131},
          Case{CKV5EditDlg::kSpeechPage, 1118}}) {
        // The page must be the shown one before the key is sent, because the control is looked up
        // in the tab widget's current page.
        dlg.switchPage(c.page);
        QWidget* page = dlg.findChild<QTabWidget*>(QStringLiteral("ctl1109"))->currentWidget();
        auto* control = page->findChild<QWidget*>(QStringLiteral("ctl%1").arg(c.control));
        QVERIFY(control != nullptr);
        QTest::keyClick(control, Qt::Key_Escape);
        QVERIFY2(dlg.isVisible(), qPrintable(page->objectName()));
    }
    // A window that closed would have sent its two silencing controllers, so an empty list
    // confirms that no close was even begun.
    QVERIFY(out.messages.empty());

    // The setup page lets Escape reach the window, which closes and silences the instrument.
    dlg.switchPage(CKV5EditDlg::kSetupPage);
    QTest::keyClick(dlg.setupPage().findChild<QWidget*>(QStringLiteral("ctl1116")), Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
}

// A held key repeats, and each repeat looks like a release and a press. The note must not be
// struck again or cut off by them.
void MainWindowTest::heldComputerKeyPlaysOnceThroughItsRepeats()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    store.putInt("LAST_SETTINGS", "ACTIVATE_KEYBOARD", 1);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    auto* focus = control<QPushButton>(dlg, CKV5EditDlg::kIdStart);
    // The key at Q's place (evdev code = scan code 16 + 8), as X11 reports a held key: a press,
    // then release and press pairs marked as repeats, then the release.
    auto key = [focus](QEvent::Type type, bool repeat) {
        // The last argument marks the event as a repeat. It is the sole difference between a
        // repeated release and a real one, so the window has to look at it.
        QKeyEvent event(type, Qt::Key_Q, Qt::NoModifier, 16 + 8, 0, 0, QStringLiteral("q"), repeat);
        QApplication::sendEvent(focus, &event);
    };
    key(QEvent::KeyPress, false);
    for (int n = 0; n < 10; ++n) {
        key(QEvent::KeyRelease, true);
        key(QEvent::KeyPress, true);
    }
    // After ten repeats the key is still down. Key 24 is note 24 + 24 = 48, the one named in the
    // messages below.
    QVERIFY(dlg.isKeyPressed(24));
    key(QEvent::KeyRelease, false);
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 48, 127}, {0x80, 48, 0}}));
}

// With the computer keyboard switched on, letters would play notes. A text box with the focus must
// get them as text instead.
void MainWindowTest::typingIntoTheSpeechTextStaysTyping()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    store.putInt("LAST_SETTINGS", "ACTIVATE_KEYBOARD", 1);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    dlg.activateWindow();
    // The focus belongs to the active window, so the test waits for that before it gives the text
    // box the focus.
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.switchPage(CKV5EditDlg::kSpeechPage);
    auto* text = dlg.findChild<QLineEdit*>(QStringLiteral("ctl1118"));
    QVERIFY(text != nullptr);
    text->clear();
    text->setFocus();
    // h, e and o stand where the keyboard plays notes 44, 52 and 62.
    const std::pair<Qt::Key, quint32> letters[] = {
        {Qt::Key_H, 35}, {Qt::Key_E, 18}, {Qt::Key_L, 38}, {Qt::Key_L, 38}, {Qt::Key_O, 24}};
    // Scan codes name the place of a key, and the note is chosen by place. They are sent along so
    // that the letters would really play if the window took them.
    for (const auto& [key, scanCode] : letters) {
        const QString letter = QKeySequence(key).toString().toLower();
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, scanCode + 8, 0, 0, letter);
            QApplication::sendEvent(text, &event);
        }
    }
    // Both halves matter: the text shows that no letter was lost, double l included, and the empty
    // list that none of them sounded.
    QCOMPARE(text->text(), QStringLiteral("hello"));
    QVERIFY(out.messages.empty());
}

// The menu belongs to the empty background. On the keyboard or a slider a right click must not
// open it.
void MainWindowTest::rightClickOpensTheMenuOnlyOnTheBackground()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Sends a right click's menu request to target and tells whether a menu opened.
    auto menuOpensOn = [](QWidget* target, const QPoint& at) {
        bool opened = false;
        // If a menu opens, it runs its own loop inside sendEvent, and this timer closes it from
        // there. The flag records that it was seen.
        QTimer::singleShot(0, [&opened] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                opened = true;
                popup->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        // When no menu opened, the timer is still waiting. It must run here, while the flag it
        // refers to exists, and not after this function has returned.
        QCoreApplication::processEvents();
        return opened;
    };
    const KeyRect r = dlg.keys().key(36).rect;
    QWidget* keyboard = dlg.content().childAt(QPoint(r.left + 2, r.bottom - 3));
    QVERIFY(keyboard != nullptr);
    QVERIFY(!menuOpensOn(keyboard, keyboard->mapFrom(&dlg.content(), QPoint(r.left + 2, r.bottom - 3))));
    auto* slider = control<QSlider>(dlg, CKV5EditDlg::kIdVelocitySlider);
    QVERIFY(!menuOpensOn(slider, QPoint(5, 5)));
    // The corner at the bottom right, three pixels in, is background with no control on it.
    QVERIFY(menuOpensOn(&dlg, QPoint(dlg.width() - 3, dlg.height() - 3)));
}

// Switching pages may hand the focus to the new page, which suits a mouse click but would stop the
// arrow keys after one step.
void MainWindowTest::arrowKeysOnTheTabsKeepStepping()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* tabs = control<QTabWidget>(dlg, CKV5EditDlg::kIdTabs)->tabBar();
    tabs->setFocus();
    // The keys go to whatever has the focus, not straight to the tabs. If the first step moved the
    // focus into the page, the second would miss the tabs and the index would stay at 1.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(tabs->currentIndex(), 2);
    QCOMPARE(dlg.currentPageIndex(), 2);
    QCOMPARE(QApplication::focusWidget(), tabs);

    // A click on a tab hands the page the focus, ready to work in.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(dlg.currentPageIndex(), 1);
    QCOMPARE(QApplication::focusWidget(), dlg.findChild<QWidget*>(QStringLiteral("pageSettings")));
}

// Two things can differ on the setup page: the firmware chosen in the list and the image to be
// flashed. The mapping page has to follow the first.
void MainWindowTest::mappingPageFollowsTheListedFirmwareAfterADrop()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    TabMapping& mapping = dlg.mappingPage();
    auto* list = mapping.findChild<QListWidget*>(QStringLiteral("ctl1131"));
    auto* save = mapping.findChild<QPushButton*>(QStringLiteral("ctl1125"));
    const QString outVolume = list->item(7)->text();
    QCOMPARE(outVolume, QStringLiteral("  7 Out Volume"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mine.bin"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An image of 6144 zero bytes is enough to be taken as a firmware file; what matters here is
    // that it is not one of the listed ones.
    file.write(QByteArray(6144, '\0'));
    file.close();
    // Answers yes in place of a message box, which would otherwise block the test when the drop
    // asks something.
    dlg.setupPage().setQuestion(
        [](const QString&, const QString&, TabSettings::Answer) { return true; });
    dlg.setupPage().dropFile(path);
    QCOMPARE(dlg.setupPage().currentEntry()->type, 0); // the dropped image is flashed

    // The list still shows "Version 2.1rev1": its map, its files and its reset.
    QVERIFY(save->isEnabled());
    // The reset must use the map of the listed firmware. Had the page turned to the dropped image,
    // the names in the list would change.
    mapping.reset();
    QCOMPARE(list->item(7)->text(), outVolume);
    QVERIFY(save->isEnabled());

    // A firmware without a map has no map files, and says so when asked for one.
    auto* firmware = dlg.setupPage().findChild<QComboBox*>(QStringLiteral("ctl1006"));
    firmware->setCurrentIndex(firmware->findText(QStringLiteral("Version 1.5")));
    // Changing the index from code does not emit activated, which QComboBox keeps for choices by
    // the user. The page reacts to that signal, so it is sent by hand.
    emit firmware->activated(firmware->currentIndex());
    QVERIFY(!save->isEnabled());
    // Notices queue up. The ones already waiting are cleared first, so that the text read below is
    // the one from save.
    while (!dlg.noticeText().isEmpty())
        dlg.noticeTimeUp();
    mapping.save();
    QCOMPARE(dlg.noticeText(),
             QStringLiteral("No map file can be saved: the firmware \"Version 1.5\" has no "
                            "controller map."));
}

// A notice that arrives while another is shown waits for its turn and does not replace it.
void MainWindowTest::noticesAreShownOneAfterAnother()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    // The start may leave notices of its own, for instance about MIDI. They have to be gone before
    // the order of the two below can be checked.
    while (!dlg.noticeText().isEmpty())
        dlg.noticeTimeUp();
    dlg.showNotice("KV02.56.bin is not a firmware image: it holds 100 bytes.");
    dlg.showNotice("MIDI is off: no JACK server answers.");
    QCOMPARE(dlg.noticeText(),
             QStringLiteral("KV02.56.bin is not a firmware image: it holds 100 bytes."));
    // Stands in for the display time running out, so the test need not wait for it.
    dlg.noticeTimeUp();
    QCOMPARE(dlg.noticeText(), QStringLiteral("MIDI is off: no JACK server answers."));
    dlg.noticeTimeUp();
    QCOMPARE(dlg.noticeText(), QString());
}

// The light of input 1 on the setup page goes on with an incoming note and off 100 ms
// later, on the test's own clock.
void MainWindowTest::activityLightOfInput1GoesOnAndOff()
{
    // Time stands still unless the test moves it, so a slow machine cannot switch the light off
    // early. The clock is declared before the dialog and so outlives it.
    class TestClock final : public MidiClock
    {
    public:
        uint64_t nowMicroseconds() const override { return mNow; }
        uint64_t mNow = 5'000'000;
    } clock;
    VirtualMidiPlatform platform;
    platform.addDevice(MidiDirection::input, "Keys");
    platform.addDevice(MidiDirection::output, "KV5");
    MemorySettingsStore store;
    turnEditorClockOff(store);
    store.putString("LAST_IN_DEVICE1", "NAME", "Keys");
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    CKV5EditDlg dlg(store, &platform);
    // Has to be set before the note comes in, as the time of the note must be taken from the same
    // clock the light is later judged by.
    dlg.deviceManager().activity().setClock(clock);
    auto* light = dlg.findChild<ActivityLight*>(QStringLiteral("ctl%1").arg(TabSettings::kIdInput1Light));
    QVERIFY(light != nullptr);
    QVERIFY(!light->isLit());
    platform.inject("Keys", {0x90, 60, 100});
    QTRY_VERIFY(light->isLit());
    // 99,999 microseconds after the note the light is still on. One more makes 100,000, which is
    // 100 ms, and it is off: the limit itself already counts as over.
    clock.mNow += 99'999;
    QVERIFY(light->isLit());
    clock.mNow += 1;
    QVERIFY(!light->isLit());
}

// The rows combine a way of closing with the kinds of unsaved work. The last one has both kinds,
// so the question must name both.
void MainWindowTest::unsavedWorkIsAskedAboutBeforeTheWindowGoes_data()
{
    QTest::addColumn<int>("way"); // 0 Escape on the setup page, 1 on the Library, 2 close box
    QTest::addColumn<bool>("soundEdited");
    QTest::addColumn<bool>("mapEdited");
    QTest::newRow("Escape on Settings, sound edited") << 0 << true << false;
    QTest::newRow("Escape on Library, map edited") << 1 << false << true;
    QTest::newRow("close box, sound edited") << 2 << true << false;
    QTest::newRow("close box, sound and map edited") << 2 << true << true;
}

// Closes twice, first answering Cancel and then Discard. The first try must change nothing, or the
// second would no longer start from the same state.
void MainWindowTest::unsavedWorkIsAskedAboutBeforeTheWindowGoes()
{
    QFETCH(int, way);
    QFETCH(bool, soundEdited);
    QFETCH(bool, mapEdited);
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    if (soundEdited)
        dlg.soundPage().onControllerIn(17, 99);
    // Clears what the edit may have sent, so that the check after Cancel sees just the messages of
    // the refused close.
    out.messages.clear();
    if (mapEdited) {
        dlg.switchPage(CKV5EditDlg::kMappingPage);
        // The map takes a controller while Learn is on, so the box is ticked before the controller
        // is offered.
        dlg.findChild<QCheckBox*>(QStringLiteral("ctl%1").arg(TabMapping::kIdLearn))->click();
        QVERIFY(dlg.mappingPage().learnControlChange(7, 127));
        QVERIFY(dlg.mappingPage().hasUnsavedEdits());
    }
    auto attempt = [&] {
        if (way == 2) {
            dlg.close();
            return;
        }
        const int page = way == 0 ? CKV5EditDlg::kSetupPage : CKV5EditDlg::kLibraryPage;
        // Both are controls that let Escape through to the window, one on each of the two pages
        // used here.
        const int id = way == 0 ? 1116 : PresetBrowser::kIdList;
        dlg.switchPage(page);
        QTest::keyClick(dlg.findChild<QWidget*>(QStringLiteral("ctl%1").arg(id)), Qt::Key_Escape);
    };

    // Cancel (Escape in the question) keeps the window and the edits.
    auto asked = answerNextBox(Qt::Key_Escape);
    attempt();
    QVERIFY(asked->shown);
    QVERIFY(dlg.isVisible());
    // Compared with the flags rather than checked for presence, so the question must name unsaved
    // work and also keep silent about what is unchanged.
    QCOMPARE(asked->text.contains(QStringLiteral("sound")), soundEdited);
    QCOMPARE(asked->text.contains(QStringLiteral("controller map")), mapEdited);
    QCOMPARE(dlg.soundPage().hasUnsavedEdits(), soundEdited);
    QCOMPARE(dlg.mappingPage().hasUnsavedEdits(), mapEdited);
    // The star stands for the sound alone. With just the map edited the title stays as it was.
    QCOMPARE(dlg.windowTitle().startsWith(QLatin1Char('*')), soundEdited);
    QVERIFY(out.messages.empty());

    // Discard closes as it would have: Escape without the close steps, the close box with them.
    asked = answerNextBox(Qt::Key_D, Qt::AltModifier);
    attempt();
    QVERIFY(asked->shown);
    QTRY_VERIFY(!dlg.isVisible());
    // The tempo entry is written by the close steps, so it tells which way the window went: it is
    // there for the close box and missing after Escape.
    QCOMPARE(store.contains("LAST_SETTINGS", "SONG_TEMPO"), way == 2);
    // Looks at the first two messages and leaves open whether more follow.
    QCOMPARE(std::vector<Message>(out.messages.begin(), out.messages.begin() + 2),
             (std::vector<Message>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
}

// Escape that closes an open list could go on to the window, or come twice from an impatient user.
// Neither may close the window.
void MainWindowTest::escapeThatClosesAListNeverClosesTheWindow()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.switchPage(CKV5EditDlg::kSetupPage);
    auto* list = dlg.setupPage().findChild<QComboBox*>();
    QVERIFY(list != nullptr);
    list->setFocus();
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    // An open list has its keys handled by its popup view, so that is where Escape is sent.
    QTest::keyClick(list->view(), Qt::Key_Escape);
    QTRY_VERIFY(!list->view()->isVisible());
    QVERIFY(dlg.isVisible());
    // A second Escape that chased the list as it closed does not close the window either.
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    // Later, with nothing open and nothing unsaved, Escape closes as ever.
    QTest::qWait(400);
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
}

// Closing has two entries, the close box and Escape, and both have to treat a running update
// alike.
void MainWindowTest::closeDuringAnUpdateCancelsItCleanly_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close box") << false;
    QTest::newRow("Escape on Settings") << true;
}

// Goes through both answers to the question. Keep Open leaves the update alone; cancelling makes
// the window wait until the instrument has been brought to a clean end, and close after that.
void MainWindowTest::closeDuringAnUpdateCancelsItCleanly()
{
    QFETCH(bool, escape);
    InstrumentRig rig;
    CKV5EditDlg dlg(rig.store, &rig.platform);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.switchPage(CKV5EditDlg::kSetupPage);
    // The first piece is now held on its way, so the update stays unfinished for as long as the
    // test needs.
    QVERIFY(rig.startUpdate(dlg));
    auto attempt = [&] {
        if (escape)
            QTest::keyClick(dlg.findChild<QWidget*>(QStringLiteral("ctl1116")), Qt::Key_Escape);
        else
            dlg.close();
    };

    // Keep Open: the update goes on.
    auto asked = answerNextBox(Qt::Key_Escape);
    attempt();
    QVERIFY(asked->shown);
    QVERIFY(asked->text.contains(QStringLiteral("firmware update is running")));
    QVERIFY(dlg.isVisible());
    // The refusal must leave no pending close behind, or the window would vanish later when the
    // update ends by itself.
    QVERIFY(!dlg.isCloseWaiting());

    // Cancel it: the window waits for the clean end, and says so.
    rig.platform.clearSent();
    asked = answerNextBox(Qt::Key_C, Qt::AltModifier);
    attempt();
    QVERIFY(asked->shown);
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.isCloseWaiting());
    QVERIFY(dlg.noticeText().contains(QStringLiteral("cancelled")));
    // The piece on its way is let through, no further one follows.
    rig.platform.setHoldLongDone(false);
    rig.platform.completeLongMessages();
    // The orderly end takes a while, hence ten seconds here in place of the usual limit.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 10000);

    // At the output: the message's end byte, the reset, program 0, then (the program selected
    // again in between) all notes off.
    const std::vector<uint8_t> bytes = rig.platform.sentBytes("KV5");
    // Makes sure there are enough bytes before the first four are copied out.
    QVERIFY(bytes.size() > 7);
    // 0xF7 ends the open system-exclusive message, so that the instrument takes what follows as
    // new messages. 0xFF is System Reset, and 0xC0, 0x00 selects program 0.
    QCOMPARE(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4),
             (std::vector<uint8_t>{0xF7, 0xFF, 0xC0, 0x00}));
    const std::vector<uint8_t> notesOff{0xB0, 120, 0, 0xB0, 123, 0};
    QVERIFY(std::search(bytes.begin(), bytes.end(), notesOff.begin(), notesOff.end()) !=
            bytes.end());
    // The filler byte 0x11 occurs in the firmware stream, so finding none means that no further
    // piece went out after the cancel.
    QCOMPARE(std::count(bytes.begin(), bytes.end(), uint8_t{0x11}), 0);
}

// A signal gets no dialogue: the update is cancelled in the same orderly way as after a question,
// and unsaved edits do not hold the window up.
void MainWindowTest::signalEndsARunningUpdateCleanlyWithoutAsking()
{
    InstrumentRig rig;
    CKV5EditDlg dlg(rig.store, &rig.platform);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.soundPage().onControllerIn(17, 99); // unsaved, but a signal is not asked
    QVERIFY(rig.startUpdate(dlg));
    rig.platform.clearSent();
    // Watches for a box that must not come. If one did, it would be recorded and answered, and the
    // check below would fail instead of the test hanging.
    auto asked = answerNextBox(Qt::Key_Escape);
    dlg.closeForSignal();
    // The call returns at once with the window still open, since the held piece has to get through
    // before the update can end.
    QVERIFY(dlg.isVisible());
    rig.platform.setHoldLongDone(false);
    rig.platform.completeLongMessages();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 10000);
    QVERIFY(!asked->shown);
    const std::vector<uint8_t> bytes = rig.platform.sentBytes("KV5");
    // Guards the copy of the first two bytes below: the end of the message and the reset.
    QVERIFY(bytes.size() > 2);
    QCOMPARE(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2),
             (std::vector<uint8_t>{0xF7, 0xFF}));
    // The close steps ran.
    QVERIFY(rig.store.contains("LAST_SETTINGS", "SONG_TEMPO"));
}

// close blocks inside its question. The signal has to end that question as well as the window, or
// the program would go on waiting for an answer.
void MainWindowTest::signalDuringAQuestionClosesWithoutAnAnswer()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    dlg.soundPage().onControllerIn(17, 99);
    bool questionOpen = false;
    // Queued ahead of close, so it runs in the loop of the open question. The dialog as context
    // cancels the timer if the window goes first.
    QTimer::singleShot(100, &dlg, [&] {
        questionOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        dlg.closeForSignal();
    });
    dlg.close(); // the question opens; the signal comes while it waits
    QVERIFY(questionOpen);
    // The window may close shortly after close has returned, so its end is waited for.
    QTRY_VERIFY(!dlg.isVisible());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(store.contains("LAST_SETTINGS", "SONG_TEMPO"));
}

// The title names the preset that the sound came from. That name has to move with undo and redo,
// and follow the file when the Library renames or deletes it.
void MainWindowTest::titleFollowsUndoRenameAndDeleteOfTheLoadedPreset()
{
    QTemporaryDir dir;
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    const QString plain = QStringLiteral(" - Ornvek KV5 Editor 1.6.3");
    TabKV5& sound = dlg.soundPage();
    // Two presets that differ in one value: Warm Bass has the starting sound, Bright Lead the same
    // with 5 set through controller 17.
    QVERIFY(sound.savePresetFile(dir.filePath(QStringLiteral("Warm Bass.kv5"))));
    sound.onControllerIn(17, 5);
    QVERIFY(sound.savePresetFile(dir.filePath(QStringLiteral("Bright Lead.kv5"))));
    QVERIFY(sound.loadPresetFile(dir.filePath(QStringLiteral("Warm Bass.kv5"))));
    sound.onControllerIn(17, 77);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("*Warm Bass") + plain);
    QVERIFY(sound.loadPresetFile(dir.filePath(QStringLiteral("Bright Lead.kv5"))));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Bright Lead") + plain);
    // Undo past the load: the edited Warm Bass, named so.
    sound.undo();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("*Warm Bass") + plain);
    // Back to Bright Lead, the preset that the Library steps below rename and delete.
    sound.redo();

    // Renamed and deleted in the Library.
    PresetBrowser& library = dlg.libraryPage();
    library.setFolder(dir.path());
    auto* list = library.findChild<QListWidget*>(QStringLiteral("ctl%1").arg(PresetBrowser::kIdList));
    // The folder may be read a moment later, so the test waits for both files to be listed.
    QTRY_COMPARE(list->count(), 2);
    PresetBrowser::Questions questions;
    // The functions replace the boxes that would block: the new name is Solo, and the question
    // before a delete is answered yes.
    questions.askName = [](const QString&, const QString&) { return QStringLiteral("Solo"); };
    questions.confirm = [](const QString&) { return true; };
    library.setQuestions(questions);
    list->setCurrentItem(list->findItems(QStringLiteral("Bright Lead"), Qt::MatchExactly).front());
    library.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(PresetBrowser::kIdRename))->click();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Solo") + plain);
    // The file is selected again by its new name, which also shows that the list has taken up the
    // rename.
    list->setCurrentItem(list->findItems(QStringLiteral("Solo"), Qt::MatchExactly).front());
    library.findChild<QPushButton*>(QStringLiteral("ctl%1").arg(PresetBrowser::kIdDelete))->click();
    // With its file gone the sound has no preset name any more, so the title is the bare one.
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Ornvek KV5 Editor 1.6.3"));
    // Save now offers the old name no more.
    sound.undo();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("*Warm Bass") + plain);
}

// The playing keyboard works by key position, so it could take Ctrl+Z or an answer to a question
// for a note. Plain keys in the window play, and the others keep their meaning.
void MainWindowTest::computerKeyboardLeavesShortcutsAndMessageBoxesAlone()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    store.putInt("LAST_SETTINGS", "ACTIVATE_KEYBOARD", 1);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    // With no confirm function set, deleting a recording opens a real message box, which the last
    // part of this test needs.
    dlg.setConfirm(nullptr);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* attack = dlg.findChild<QLineEdit*>(QStringLiteral("ctl1025"));
    const QString before = attack->text();
    dlg.switchPage(CKV5EditDlg::kSoundPage);
    // An edit typed into a box of the sound page: digits are typing there.
    attack->setFocus();
    attack->selectAll();
    // The 3 key has scan code 4. In a text box it types its digit, and Return then makes the box
    // take the value, which counts as one edit that can be undone.
    typeKey(Qt::Key_3, Qt::NoModifier, 4, QStringLiteral("3"));
    typeKey(Qt::Key_Return, Qt::NoModifier, 28, QStringLiteral("\r"));
    QCOMPARE(attack->text(), QStringLiteral("3"));
    QVERIFY(dlg.soundPage().canUndo());

    // Z plays with a plain key; Ctrl+Z (the key at Z's place) undoes and plays nothing.
    auto* allOff = control<QPushButton>(dlg, CKV5EditDlg::kIdAllNotesOff);
    // Moves the focus out of the text box, whose own undo would otherwise get Ctrl+Z.
    allOff->setFocus();
    out.messages.clear();
    typeKey(Qt::Key_Z, Qt::ControlModifier, 44);
    QCOMPARE(attack->text(), before);
    // Undo may send the restored value, so messages are allowed here; just a note-on would be
    // wrong.
    QVERIFY(std::none_of(out.messages.begin(), out.messages.end(),
                         [](const Message& m) { return m[0] == 0x90; }));
    // Ctrl+Shift+Z redoes, just as Ctrl+Y does after the next undo. Both have to bring the 3 back.
    typeKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 44);
    QCOMPARE(attack->text(), QStringLiteral("3"));
    typeKey(Qt::Key_Z, Qt::ControlModifier, 44);
    typeKey(Qt::Key_Y, Qt::ControlModifier, 21);
    QCOMPARE(attack->text(), QStringLiteral("3"));
    // Alt+C compares while C plays.
    typeKey(Qt::Key_C, Qt::AltModifier, 46);
    QVERIFY(dlg.soundPage().isComparing());
    typeKey(Qt::Key_C, Qt::AltModifier, 46);
    QVERIFY(!dlg.soundPage().isComparing());
    out.messages.clear();
    // The keyboard starts at note 36 on Z, so X is 38 and C is 40. The same key that compared with
    // Alt now plays.
    typeKey(Qt::Key_C, Qt::NoModifier, 46, QStringLiteral("c"));
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 40, 127}, {0x80, 40, 0}}));

    // A question answers N and Alt+N, and plays nothing while it is open.
    bool changed = false;
    // A recording is needed as something to delete. It becomes entry 3, the fourth in the list.
    control<QPushButton>(dlg, CKV5EditDlg::kIdRecord)->click();
    dlg.noteOn(60, 100, changed);
    dlg.noteOff(60, 0, changed);
    control<QPushButton>(dlg, CKV5EditDlg::kIdStart)->click();
    auto* songs = control<QComboBox>(dlg, CKV5EditDlg::kIdSongList);
    QCOMPARE(songs->count(), 4);
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::AltModifier),
                                            Qt::KeyboardModifiers(Qt::NoModifier)}) {
        out.messages.clear();
        bool answered = false;
        bool leftOpen = false;
        // Queued before deleteRecording, which blocks until its box is answered.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            box->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(box));
            // N stands at the place of note 45's key.
            typeKey(Qt::Key_N, modifiers, 49, modifiers == Qt::NoModifier ? "n" : "");
            answered = true;
            // A key that did not answer leaves the box open: closed here, and told below.
            QTimer::singleShot(1000, box, [&leftOpen, box] {
                leftOpen = true;
                box->done(QMessageBox::No);
            });
        });
        // False means that No was chosen. The recording must still be there, and nothing may have
        // sounded.
        QVERIFY(!dlg.deleteRecording(3));
        QVERIFY(answered);
        QVERIFY(!leftOpen);
        QCOMPARE(songs->count(), 4);
        QVERIFY(out.messages.empty());
    }
}

void MainWindowTest::undoWorksWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");
    // The names pick controls of different kinds: ctl1109 is the tab widget, and ctl1116 sits on
    // the setup page, which has to be opened first.
    for (const char* name : {"ctl1008", "ctl1075", "ctl1064", "ctl1109", "ctl1116"})
        QTest::newRow(name) << QString::fromLatin1(name);
    // An empty name stands for the drawn keyboard, which is found by its place in the window and
    // not by a number.
    QTest::newRow("the keyboard") << QString();
}

// Gives the focus to one control per row and sends the same keys. Undo, redo and compare have to
// work from there, even with another page shown.
void MainWindowTest::undoWorksWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Read before the edit, since undo must bring back precisely this value.
    const int attack = dlg.currentProgram()[Param::AdsrAttack].value();
    dlg.soundPage().onControllerIn(73, 7);
    if (focus == QStringLiteral("ctl1116"))
        dlg.switchPage(CKV5EditDlg::kSetupPage);
    // Three cases: the row of tabs inside the tab widget, the keyboard found at a point on its key
    // 36, or a control found by name.
    QWidget* target = focus == QStringLiteral("ctl1109")
                          ? dlg.findChild<QTabWidget*>(focus)->tabBar()
                      : focus.isEmpty() ? dlg.content().childAt(QPoint(dlg.keys().key(36).rect.left + 2,
                                                                     dlg.keys().key(36).rect.bottom - 3))
                                      : dlg.findChild<QWidget*>(focus);
    QVERIFY(target != nullptr);
    target->setFocus();
    // If the control refused the focus, the row would silently test another one.
    QCOMPARE(QApplication::focusWidget(), target);
    typeKey(Qt::Key_Z, Qt::ControlModifier, 44);
    QCOMPARE(dlg.currentProgram()[Param::AdsrAttack].value(), attack);
    typeKey(Qt::Key_Y, Qt::ControlModifier, 21);
    QCOMPARE(dlg.currentProgram()[Param::AdsrAttack].value(), 7);
    // Alt+C compares from anywhere; a plain C only while the sound page shows (elsewhere a
    // list finds its items by it).
    typeKey(Qt::Key_C, Qt::AltModifier, 46);
    QVERIFY(dlg.soundPage().isComparing());
    typeKey(Qt::Key_C, Qt::AltModifier, 46);
    QVERIFY(!dlg.soundPage().isComparing());
    // Checked on the setup page alone. Where the sound page shows, a plain C compares, so there is
    // no such rule to test.
    if (dlg.currentPageIndex() == CKV5EditDlg::kSetupPage) {
        typeKey(Qt::Key_C, Qt::NoModifier, 46, QStringLiteral("c"));
        QVERIFY(!dlg.soundPage().isComparing());
    }
}

// Clicking RECORD must not take the focus away from where it was, as the next key is meant to
// play.
void MainWindowTest::recordKeepsTheFocusAndAnEmptyTakeIsTold()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    store.putInt("LAST_SETTINGS", "ACTIVATE_KEYBOARD", 1);
    // One octave up moves the lowest key, Z, from note 36 to 48, the note expected below.
    store.putInt("KEYBOARD", "OCTAVE_SHIFT", 1);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* record = control<QPushButton>(dlg, CKV5EditDlg::kIdRecord);
    auto* start = control<QPushButton>(dlg, CKV5EditDlg::kIdStart);
    auto* songs = control<QComboBox>(dlg, CKV5EditDlg::kIdSongList);
    QWidget* focus = control<QWidget>(dlg, CKV5EditDlg::kIdVelocitySlider);
    focus->setFocus();

    // An empty take is told, and leaves the list as it was.
    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), focus);
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(songs->count(), 3);
    QVERIFY(dlg.noticeText().startsWith(QStringLiteral("Nothing was recorded")));

    // RECORD then Z: note 48 sounds and is recorded.
    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), focus);
    out.messages.clear();
    typeKey(Qt::Key_Z, Qt::NoModifier, 44, QStringLiteral("z"));
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 48, 127}, {0x80, 48, 0}}));
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(songs->count(), 4);
    const Song* take = dlg.songs().recordingAt(3);
    QVERIFY(take != nullptr);
    QVERIFY(!take->events().empty());
    // The first event of the take must be the note that was typed, so the key was heard by the
    // recorder and not merely played.
    QCOMPARE(take->events().front().note, 48);

    // With the focus on RECORD itself (reached by Tab), it goes to Start, not the tempo box.
    record->setFocus();
    // Space presses the button with the focus. RECORD is then disabled, and Qt would pass the
    // focus to the next control in line.
    typeKey(Qt::Key_Space, Qt::NoModifier, 57, QStringLiteral(" "));
    QCOMPARE(QApplication::focusWidget(), start);
    // Ends the recording, so that the window does not go while a take is running.
    QTest::mouseClick(start, Qt::LeftButton);
}

// On a small screen the window can be made smaller than its contents. The contents keep their size
// and are scrolled, and a wheel meant for scrolling must not change values.
void MainWindowTest::windowShrinksAndScrollsItsPages()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QSize natural = dlg.content().size();
    QVERIFY(dlg.minimumSize().width() < natural.width());
    QVERIFY(dlg.minimumSize().height() < natural.height());
    dlg.resize(dlg.minimumSize());
    // The window system may apply the new size a little later, hence the wait.
    QTRY_COMPARE(dlg.size(), dlg.minimumSize());
    // The pages keep their size; the window scrolls to whatever gets the focus.
    QCOMPARE(dlg.content().size(), natural);
    auto* scroll = dlg.findChild<QScrollArea*>(QStringLiteral("scroll"));
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
    for (int id : {CKV5EditDlg::kIdOctaveDown, CKV5EditDlg::kIdOctaveUp, CKV5EditDlg::kIdTempoSlider})
        qDebug() << id << control<QWidget>(dlg, id)->isVisible() << control<QWidget>(dlg, id)->geometry() << control<QWidget>(dlg, id)->parentWidget();
    // Every control of the window is in the scrolled area, and so can be reached; the notice
    // line stays in sight above it.
    for (QWidget* w : dlg.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^ctl\\d+$"))))
        QVERIFY2(dlg.content().isAncestorOf(w), qPrintable(w->objectName()));
    auto* notice = dlg.findChild<QLabel*>(QStringLiteral("notice"));
    QVERIFY(notice->isVisible());
    // The notice line stands above the scrolled area, so it does not move away with the contents.
    QVERIFY(notice->geometry().bottom() < scroll->geometry().top());
    QWidget* far = control<QWidget>(dlg, CKV5EditDlg::kIdTempoSlider);
    // The slider lies outside the visible part of the small window. Giving it the focus must
    // scroll it into view, judged by its centre point.
    far->setFocus();
    QTRY_VERIFY(scroll->viewport()->rect().contains(
        far->mapTo(scroll->viewport(), far->rect().center())));
    // A wheel over a program box that has no focus scrolls instead of changing the program.
    dlg.switchPage(CKV5EditDlg::kSoundPage);
    const int program = dlg.soundPage().currentProgram();
    QWidget* box = dlg.findChild<QWidget*>(QStringLiteral("ctl%1").arg(TabKV5::kIdProgram));
    QWidget* arrows = dlg.findChild<QWidget*>(QStringLiteral("ctl%1").arg(TabKV5::kIdUpDown));
    scroll->ensureWidgetVisible(arrows);
    // Puts the focus on a control that is not tried below, so neither widget under the wheel has
    // it.
    far->setFocus();
    for (QWidget* over : {box, arrows}) {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        // An angle of -120 is one notch of a usual wheel, turned down. The event goes straight to
        // the widget under the pointer.
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
    }
    QCOMPARE(dlg.soundPage().currentProgram(), program);
    // Nor over a list box or a slider without the focus: the window scrolls instead.
    auto* mode = dlg.findChild<QComboBox*>(QStringLiteral("ctl%1").arg(TabKV5::kIdOscillatorMode));
    auto* attack = dlg.findChild<QSlider*>(QStringLiteral("ctl1026"));
    for (QWidget* over : {static_cast<QWidget*>(mode), static_cast<QWidget*>(attack)}) {
        const int modeBefore = mode->currentIndex();
        const int attackBefore = attack->value();
        // Scrolls the widget into view first. The position is read after that, so the change
        // checked below comes from the wheel alone.
        scroll->ensureWidgetVisible(over);
        const int scrolled = scroll->verticalScrollBar()->value();
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
        QCOMPARE(mode->currentIndex(), modeBefore);
        QCOMPARE(attack->value(), attackBefore);
        // An unchanged value would also result from a wheel that was lost, so the window must have
        // scrolled as well.
        QVERIFY2(scroll->verticalScrollBar()->value() != scrolled, qPrintable(over->objectName()));
    }
    // With the focus it turns the value as ever.
    attack->setFocus();
    const int attackBefore = attack->value();
    const QPointF at(attack->width() / 2.0, attack->height() / 2.0);
    // One notch up this time, over the slider that now has the focus, so the value itself has to
    // move.
    QWheelEvent wheel(at, attack->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(attack, &wheel);
    QVERIFY(attack->value() != attackBefore);
}

// Supplies main with a QApplication and runs the class. The moc file is included because the
// Q_OBJECT class is declared in a source file and not in a header. Tests defined below this line
// run in their declared place all the same.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"

void MainWindowTest::recordingsAreKeptExportedImportedAndDeleted()
{
    // Three windows are built one after another on this store, and the data folder stays the same.
    // What a later one lists must therefore have been kept by an earlier one.
    MemorySettingsStore store;
    turnEditorClockOff(store);
    bool changed = false;
    {
        // This window is destroyed without having been closed, so the recording must have been
        // kept when it was stopped and not by the close steps.
        CKV5EditDlg dlg(store);
        control<QPushButton>(dlg, CKV5EditDlg::kIdRecord)->click();
        dlg.noteOn(60, 100, changed);
        dlg.noteOff(60, 0, changed);
        control<QPushButton>(dlg, CKV5EditDlg::kIdStart)->click();
    }
    // The next start finds it again.
    CKV5EditDlg dlg(store);
    auto* list = control<QComboBox>(dlg, CKV5EditDlg::kIdSongList);
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->itemText(3), QStringLiteral("Recording #1"));

    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("take.mid"));
    // The first three entries are built in. Export refuses them and tells so by returning false.
    QVERIFY(!dlg.exportRecording(0, exported)); // a test song is no recording
    QVERIFY(dlg.exportRecording(3, exported));
    QVERIFY(dlg.importRecording(exported));
    QCOMPARE(list->count(), 5);
    // An imported file is listed by its name.
    QCOMPARE(list->currentText(), QStringLiteral("take"));
    QVERIFY(dlg.noticeText().contains(QStringLiteral("take.mid is in the song list as take")));

    QFile text(dir.filePath(QStringLiteral("notes.mid")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // The name ends in .mid but the content is no MIDI file. The import must fail by the content
    // and leave the list as it was.
    text.write("not music");
    text.close();
    QVERIFY(!dlg.importRecording(text.fileName()));
    QCOMPARE(list->count(), 5);

    // Delete asks first; a deleted recording does not come back, and its number is not reused.
    QStringList asked;
    bool answer = false;
    // Both variables are captured by reference, so the answer can be changed later without setting
    // the function again.
    dlg.setConfirm([&](const QString& question) {
        asked << question;
        return answer;
    });
    // The answer is still no: the question was asked, the recording stays.
    QVERIFY(!dlg.deleteRecording(3));
    QCOMPARE(list->count(), 5);
    answer = true;
    list->setCurrentIndex(3);
    // The Delete key in the list goes through the same question as the direct call, and it deletes
    // the entry selected above.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(list, &del);
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked.back().contains(QStringLiteral("Recording #1")));
    QCOMPARE(list->count(), 4);
    // The imported take moves up from index 4 to 3, in place of the deleted one.
    QCOMPARE(list->itemText(3), QStringLiteral("take"));
    control<QPushButton>(dlg, CKV5EditDlg::kIdRecord)->click();
    // No note-off follows; a take with just a started note is kept too.
    dlg.noteOn(62, 100, changed);
    control<QPushButton>(dlg, CKV5EditDlg::kIdStart)->click();
    // Recording 1 was deleted and the import counted as the second, so the next one is number 3,
    // though the list is shorter than that.
    QCOMPARE(list->itemText(4), QStringLiteral("Recording #3"));
    QVERIFY(!QFile::exists(CKV5EditDlg::recordingsFolder() + QStringLiteral("/recording-1.mid")));
    QVERIFY(QFile::exists(CKV5EditDlg::recordingsFolder() + QStringLiteral("/recording-3.mid")));

    // The next start lists the imported recording by its file's name again.
    CKV5EditDlg again(store);
    auto* listedAgain = control<QComboBox>(again, CKV5EditDlg::kIdSongList);
    QCOMPARE(listedAgain->count(), 5);
    QCOMPARE(listedAgain->itemText(3), QStringLiteral("take"));
    QCOMPARE(listedAgain->itemText(4), QStringLiteral("Recording #3"));
}

// Follows the title through its states: bare, edited without a preset, saved under a name, edited
// again, undone, and a change of program.
void MainWindowTest::titleShowsThePresetAndUnsavedEdits()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    const QString plain = QStringLiteral("Ornvek KV5 Editor 1.6.3");
    QCOMPARE(dlg.windowTitle(), plain);
    dlg.soundPage().onControllerIn(17, 99);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("*") + plain);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Warm Pad.kv5"));
    QVERIFY(dlg.soundPage().savePresetFile(path));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Warm Pad - ") + plain);
    dlg.soundPage().onControllerIn(17, 3);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("*Warm Pad - ") + plain);
    // Undo returns to the state that was saved, so the star goes. It marks a difference from the
    // file, not the mere fact that something was done.
    dlg.soundPage().undo();
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Warm Pad - ") + plain);
    // Another program is no longer the preset.
    dlg.soundPage().selectProgram(9);
    QCOMPARE(dlg.windowTitle(), plain);
}

void MainWindowTest::octaveShiftMovesTheNotesTheKeysPlay()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    // Held by a pointer so that the test can destroy the window and then look at what it left in
    // the store.
    auto dlg = std::make_unique<CKV5EditDlg>(store);
    RecordingOutput out;
    dlg->setOutput(&out);
    auto* label = control<QLabel>(*dlg, CKV5EditDlg::kIdOctaveLabel);
    QVERIFY(label->text().contains(QStringLiteral("C1")));

    control<QToolButton>(*dlg, CKV5EditDlg::kIdOctaveUp)->click();
    QVERIFY(label->text().contains(QStringLiteral("C2")));
    dlg->keys().pressKey(0);
    dlg->keys().releaseKey(0);
    // Key 0 is note 24 without a shift. One octave up makes it 24 + 12 = 36.
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 36, 127}, {0x80, 36, 0}}));

    // Page Down on the keyboard goes two octaves down from there; the bottom is note 0.
    auto* view = dlg->findChild<PianoKeyboardView*>();
    // From 36 three steps lead to 24, 12 and 0. The fourth finds the bottom reached and must
    // change nothing.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(dlg->keys().firstNote(), 0);
    QVERIFY(!control<QToolButton>(*dlg, CKV5EditDlg::kIdOctaveDown)->isEnabled());
    // A note sounding from elsewhere lights its key where it is now.
    bool changed = false;
    // The keyboard now begins at note 0, so key number and note are the same, here 5.
    dlg->noteOn(5, 100, changed);
    QVERIFY(dlg->isKeyPressed(5));
    // The keyboard now begins at note 12, so key 5 is note 17, which is not held. Note 5 has left
    // the drawn range but still sounds, and it lights up again after the way back down.
    QTest::keyClick(view, Qt::Key_PageUp);
    QVERIFY(!dlg->isKeyPressed(5));
    QTest::keyClick(view, Qt::Key_PageDown);
    QVERIFY(dlg->isKeyPressed(5));
    // Leaves the shift at -1, with 12 as the lowest note, which is the value expected in the
    // store. The fallback 99 would reveal a missing entry.
    QTest::keyClick(view, Qt::Key_PageUp);
    dlg->close();
    dlg.reset();
    QCOMPARE(store.getInt("KEYBOARD", "OCTAVE_SHIFT", 99), -1);
}

// Takes the Library through its work on a real folder: listing, sending by click and arrow key,
// noticing new files, and saving, renaming and deleting with the questions answered by functions.
void MainWindowTest::libraryListsAFolderAndSendsAClickedPreset()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    QTemporaryDir dir;
    store.putString("PRESET_LIBRARY", "FOLDER", dir.path().toStdString());
    KV5Data bass;
    bass.initialize(nullptr);
    // A starting sound with a single value changed makes the preset easy to follow: its 11 is
    // looked for in the message below.
    bass[Param::AdsrAttack].set(11);
    QVERIFY(writePresetFile(QFile::encodeName(dir.filePath(QStringLiteral("Bass.kv5"))).toStdString(), bass).ok);

    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    dlg.switchPage(CKV5EditDlg::kLibraryPage);
    auto* list = dlg.findChild<QListWidget*>(QStringLiteral("ctl%1").arg(PresetBrowser::kIdList));
    QVERIFY(list != nullptr);
    QCOMPARE(list->count(), 1);

    // A click sends the preset's parameters, as Load does.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // One message and no more, the changed attack value. The parameters in which preset and
    // current sound agree are not sent.
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 17, 11}}));
    QCOMPARE(dlg.soundPage().presetName(), QStringLiteral("Bass"));

    // A file another program puts there appears.
    bass[Param::AdsrAttack].set(22);
    QVERIFY(writePresetFile(QFile::encodeName(dir.filePath(QStringLiteral("Alto.kv5"))).toStdString(), bass).ok);
    // The folder is watched, so the new file turns up by itself after a moment.
    QTRY_COMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Alto"));
    // Alto sorts in front of Bass and takes row 0. The selection must stay with the preset and not
    // with the row.
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Bass"));

    // The arrow keys step through them; Enter loads for editing on the KV5 page.
    out.messages.clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 17, 22}}));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(dlg.currentPageIndex(), CKV5EditDlg::kSoundPage);
    // Still the one message from the arrow key. Enter opens the preset that was already sent and
    // does not send it again.
    QCOMPARE(out.messages.size(), 1u);

    // Names stay files of the folder.
    for (const char* bad : {"", "../up", "a/b", ".hidden", "back\\slash"})
        QVERIFY2(!PresetBrowser::isAcceptableName(QString::fromLatin1(bad)), bad);
    QVERIFY(PresetBrowser::isAcceptableName(QStringLiteral("Brass 2")));

    // Save here suggests a free name; rename keeps names inside the folder; delete asks.
    QStringList asked;
    QString answer;
    bool yes = false;
    // The functions stand in the order of the struct's members, with the first left empty. The
    // others note what they were given and answer from the variables above, which the test changes
    // as it goes.
    dlg.libraryPage().setQuestions(
        {{},
         [&](const QString&, const QString& suggested) {
             asked << suggested;
             return answer;
         },
         [&](const QString& question) {
             asked << question;
             return yes;
         },
         [&](const QString& problem) { asked << problem; }});
    answer = QStringLiteral("Alto 2");
    // Saves with the name the answer holds. The suggestion is read from the list of questions,
    // where it was noted first.
    dlg.libraryPage().saveHere();
    QCOMPARE(asked.takeFirst(), QStringLiteral("Alto 2")); // "Alto" is taken
    QTRY_COMPARE(list->count(), 3);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Alto 2"));
    answer = QStringLiteral("../Alto 3");
    // The name would lead out of the folder. It is refused with a message, and the file must not
    // appear one level up either.
    dlg.libraryPage().renameSelected();
    QVERIFY(asked.last().contains(QStringLiteral("cannot be a preset's name")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("../Alto 3.kv5"))));
    answer = QStringLiteral("Bass");
    // Renaming to a name that is in use would replace the other preset, so it is refused with a
    // message of its own.
    dlg.libraryPage().renameSelected();
    QVERIFY(asked.last().contains(QStringLiteral("is there already")));
    answer = QStringLiteral("Cello");
    dlg.libraryPage().renameSelected();
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Cello.kv5"))));
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Cello"));
    out.messages.clear();
    QTest::keyClick(list, Qt::Key_Delete); // No
    QVERIFY(asked.last().startsWith(QStringLiteral("Delete the preset \"Cello\"")));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Cello.kv5"))));
    yes = true;
    // The same key again, now with yes. The file goes at once, while the list follows when it has
    // noticed the change.
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Cello.kv5"))));
    QTRY_COMPARE(list->count(), 2);
}

// Finds the controls by the pattern of their names, so a control added later is checked without a
// change here.
void MainWindowTest::everyControlOfEveryPageHasATooltip()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    const QList<QWidget*> controls =
        dlg.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^ctl\\d+$")));
    // A plain lower limit. If the pattern matched few or no widgets, the loop below would pass
    // without having checked much.
    QVERIFY(controls.size() > 150);
    for (const QWidget* w : controls) {
        // The window's own static labels name their neighbour, which tells.
        if (w->parentWidget() == &dlg.content() && qobject_cast<const QLabel*>(w) != nullptr &&
            w->objectName() != QStringLiteral("ctl%1").arg(CKV5EditDlg::kIdOctaveLabel))
            continue;
        // The object name is given as the message, so a failure tells which control lacks its
        // tooltip.
        QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
    }
}
