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

#include <algorithm>
#include <memory>

using Message = RecordingOutput::Message;

namespace {

// A store whose editor's MIDI clock is off: tests that compare the messages sent while the
// event loop runs must not see timing clocks, however slowly the machine runs them.
void turnEditorClockOff(MemorySettingsStore& store)
{
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts with a data folder of its own: no recordings, no presets.
    void init()
    {
        mData = std::make_unique<QTemporaryDir>();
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

private:
    std::unique_ptr<QTemporaryDir> mData;
    template <typename T> T* control(CKV5EditDlg& dlg, int id)
    {
        return dlg.findChild<T*>(QStringLiteral("ctl%1").arg(id));
    }
};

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
    QCOMPARE(control<QLineEdit>(dlg, CKV5EditDlg::kIdVelocityEdit)->text(), QStringLiteral("127"));
    QCOMPARE(control<QLineEdit>(dlg, CKV5EditDlg::kIdTempoEdit)->text(), QStringLiteral("100"));
    QCOMPARE(control<QSlider>(dlg, CKV5EditDlg::kIdModulationSlider)->value(), 64);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Ornvek KV5 Editor 1.6.3"));
}

void MainWindowTest::storedValuesAreCorrected_data()
{
    QTest::addColumn<int>("songTempo");
    QTest::addColumn<int>("lastTab");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<int>("page");
    QTest::newRow("tempo too slow, tab too high") << 10 << 7 << 100 << CKV5EditDlg::kTabCount - 1;
    QTest::newRow("tempo too fast, tab negative") << 250 << -3 << 100 << 0;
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
    QCOMPARE(control<QTabWidget>(dlg, CKV5EditDlg::kIdTabs)->currentIndex(), page);
}

void MainWindowTest::noteOnAndOffFollowTheHeldNotes()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    RecordingOutput out;
    dlg.setOutput(&out);
    bool changed = true;

    dlg.noteOn(60, 0, changed);
    QVERIFY(!changed);
    QVERIFY(out.messages.empty());

    dlg.noteOn(60, 100, changed);
    QVERIFY(changed);
    QVERIFY(dlg.isKeyPressed(36));
    dlg.noteOn(60, 90, changed);
    QVERIFY(!changed);
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 60, 100}}));

    out.messages.clear();
    dlg.noteOff(20, 0x85, changed);
    QVERIFY(!changed);
    QCOMPARE(out.messages, (std::vector<Message>{{0x80, 20, 0x05}}));

    out.messages.clear();
    dlg.noteOff(60, 0, changed);
    QVERIFY(changed);
    QVERIFY(!dlg.isKeyPressed(36));
    dlg.noteOn(60, 90, changed);
    QCOMPARE(out.messages, (std::vector<Message>{{0x80, 60, 0}, {0x90, 60, 90}}));
}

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
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
    // The note can be started again although its note-off never came.
    dlg.noteOn(60, 100, changed);
    QVERIFY(changed);
}

void MainWindowTest::typedValuesKeepTheirLowByte_data()
{
    QTest::addColumn<int>("editId");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("sentController");
    QTest::newRow("tempo 300") << int(CKV5EditDlg::kIdTempoEdit) << "300" << "44" << -1;
    QTest::newRow("tempo 10") << int(CKV5EditDlg::kIdTempoEdit) << "10" << "100" << -1;
    QTest::newRow("modulation 300") << int(CKV5EditDlg::kIdModulationEdit) << "300" << "44" << 44;
    QTest::newRow("modulation 200") << int(CKV5EditDlg::kIdModulationEdit) << "200" << "64" << -1;
    QTest::newRow("modulation -1") << int(CKV5EditDlg::kIdModulationEdit) << "-1" << "64" << -1;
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
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(edit->text(), shown);
    QVERIFY(dlg.isVisible());
    if (sentController < 0)
        QVERIFY(out.messages.empty());
    else
        QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 1, sentController}}));
}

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
    QVERIFY(!store.contains("LAST_SETTINGS", "SONG_TEMPO"));
    // Nothing is left sounding.
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
}

void MainWindowTest::closeWritesTheSettings()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    control<QTabWidget>(dlg, CKV5EditDlg::kIdTabs)->setCurrentIndex(2);
    control<QCheckBox>(dlg, CKV5EditDlg::kIdUseForMidiIn)->click();
    dlg.close();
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
    auto* tabs = control<QTabWidget>(dlg, CKV5EditDlg::kIdTabs)->tabBar();
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Right);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(dlg.currentPageIndex(), 1);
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
    QTimer::singleShot(0, [&title] {
        QWidget* about = QApplication::activeModalWidget();
        if (about != nullptr) {
            title = about->windowTitle();
            about->close();
        }
    });
    QTest::keyClick(&dlg, Qt::Key_F1);
    QCOMPARE(title, QStringLiteral("About KV5Edit"));
    QVERIFY(dlg.isVisible());
}

void MainWindowTest::startPlaysBothSongsAndStopsThem()
{
    MemorySettingsStore store;
    RecordingOutput out;
    CKV5EditDlg dlg(store);
    dlg.setOutput(&out);
    auto* list = control<QComboBox>(dlg, CKV5EditDlg::kIdSongList);
    auto* start = control<QPushButton>(dlg, CKV5EditDlg::kIdStart);
    auto* pause = control<QPushButton>(dlg, CKV5EditDlg::kIdPause);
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
    QVERIFY(std::find(out.messages.begin(), out.messages.end(), Message{0xB0, 123, 0}) !=
            out.messages.end());
}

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
    start->click();
    QCOMPARE(list->count(), 3);

    bool changed = false;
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
    slider->setValue(90);
    out.messages.clear();

    // Key 36 (note 60) is white; press it low down, below the black keys.
    const KeyRect r = dlg.keys().key(36).rect;
    QWidget* view = dlg.childAt(QPoint(r.left + 2, r.bottom - 3));
    QVERIFY(view != nullptr);
    const QPoint at = view->mapFrom(&dlg, QPoint(r.left + 2, r.bottom - 3));
    QTest::mousePress(view, Qt::LeftButton, {}, at);
    QVERIFY(dlg.isKeyPressed(36));
    QTest::mouseRelease(view, Qt::LeftButton, {}, at);
    QVERIFY(!dlg.isKeyPressed(36));
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 60, 90}, {0x80, 60, 0}}));
}

void MainWindowTest::incomingMidiPlaysThroughTheWindow()
{
    VirtualMidiPlatform platform;
    platform.addDevice(MidiDirection::input, "Keys");
    platform.addDevice(MidiDirection::output, "KV5");
    MemorySettingsStore store;
    store.putString("LAST_IN_DEVICE1", "NAME", "Keys");
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    store.putInt("LAST_SETTINGS", "PROGAM", 9);
    store.putInt("LAST_SETTINGS", "OVERWRITE_VELOCITY", 1);
    CKV5EditDlg dlg(store, &platform);

    // What reached the instrument, without the editor's running MIDI clock.
    auto played = [&platform] {
        std::vector<uint8_t> bytes = platform.sentBytes("KV5");
        bytes.erase(std::remove(bytes.begin(), bytes.end(), uint8_t{0xF8}), bytes.end());
        return bytes;
    };
    auto hasProgramChange = [&played] {
        const std::vector<uint8_t> bytes = played();
        const uint8_t change[] = {0xC0, 9};
        return std::search(bytes.begin(), bytes.end(), std::begin(change), std::end(change)) !=
               bytes.end();
    };

    // The stored program is selected on the instrument at start.
    QTRY_VERIFY(hasProgramChange());

    // A note from the keyboard lights its key and is played with the window's velocity.
    bool startUpDone = false;
    dlg.deviceManager().afterScheduled([&startUpDone] { startUpDone = true; });
    QTRY_VERIFY(startUpDone);
    platform.clearSent();
    platform.inject("Keys", {0x90, 60, 33});
    QTRY_VERIFY(dlg.isKeyPressed(36));
    QTRY_COMPARE(played(), (std::vector<uint8_t>{0x90, 60, 127}));
    // Controller 1 moves the modulation wheel and goes on to the instrument.
    platform.clearSent();
    platform.inject("Keys", {0xB0, 1, 100});
    QTRY_COMPARE(dlg.modulation(), 100);
    QTRY_COMPARE(played(), (std::vector<uint8_t>{0xB0, 1, 100}));
}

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
        dlg.switchPage(c.page);
        QWidget* page = dlg.findChild<QTabWidget*>(QStringLiteral("ctl1109"))->currentWidget();
        auto* control = page->findChild<QWidget*>(QStringLiteral("ctl%1").arg(c.control));
        QVERIFY(control != nullptr);
        QTest::keyClick(control, Qt::Key_Escape);
        QVERIFY2(dlg.isVisible(), qPrintable(page->objectName()));
    }
    QVERIFY(out.messages.empty());

    // The setup page lets Escape reach the window, which closes and silences the instrument.
    dlg.switchPage(CKV5EditDlg::kSetupPage);
    QTest::keyClick(dlg.setupPage().findChild<QWidget*>(QStringLiteral("ctl1116")), Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 120, 0}, {0xB0, 123, 0}}));
}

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
        QKeyEvent event(type, Qt::Key_Q, Qt::NoModifier, 16 + 8, 0, 0, QStringLiteral("q"), repeat);
        QApplication::sendEvent(focus, &event);
    };
    key(QEvent::KeyPress, false);
    for (int n = 0; n < 10; ++n) {
        key(QEvent::KeyRelease, true);
        key(QEvent::KeyPress, true);
    }
    QVERIFY(dlg.isKeyPressed(24));
    key(QEvent::KeyRelease, false);
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 48, 127}, {0x80, 48, 0}}));
}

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
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.switchPage(CKV5EditDlg::kSpeechPage);
    auto* text = dlg.findChild<QLineEdit*>(QStringLiteral("ctl1118"));
    QVERIFY(text != nullptr);
    text->clear();
    text->setFocus();
    // h, e and o stand where the keyboard plays notes 44, 52 and 62.
    const std::pair<Qt::Key, quint32> letters[] = {
        {Qt::Key_H, 35}, {Qt::Key_E, 18}, {Qt::Key_L, 38}, {Qt::Key_L, 38}, {Qt::Key_O, 24}};
    for (const auto& [key, scanCode] : letters) {
        const QString letter = QKeySequence(key).toString().toLower();
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, scanCode + 8, 0, 0, letter);
            QApplication::sendEvent(text, &event);
        }
    }
    QCOMPARE(text->text(), QStringLiteral("hello"));
    QVERIFY(out.messages.empty());
}

void MainWindowTest::rightClickOpensTheMenuOnlyOnTheBackground()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Sends a right click's menu request to target and tells whether a menu opened.
    auto menuOpensOn = [](QWidget* target, const QPoint& at) {
        bool opened = false;
        QTimer::singleShot(0, [&opened] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                opened = true;
                popup->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        QCoreApplication::processEvents();
        return opened;
    };
    const KeyRect r = dlg.keys().key(36).rect;
    QWidget* keyboard = dlg.childAt(QPoint(r.left + 2, r.bottom - 3));
    QVERIFY(keyboard != nullptr);
    QVERIFY(!menuOpensOn(keyboard, keyboard->mapFrom(&dlg, QPoint(r.left + 2, r.bottom - 3))));
    auto* slider = control<QSlider>(dlg, CKV5EditDlg::kIdVelocitySlider);
    QVERIFY(!menuOpensOn(slider, QPoint(5, 5)));
    QVERIFY(menuOpensOn(&dlg, QPoint(dlg.width() - 3, dlg.height() - 3)));
}

void MainWindowTest::arrowKeysOnTheTabsKeepStepping()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* tabs = control<QTabWidget>(dlg, CKV5EditDlg::kIdTabs)->tabBar();
    tabs->setFocus();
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
    file.write(QByteArray(6144, '\0'));
    file.close();
    dlg.setupPage().setQuestion(
        [](const QString&, const QString&, TabSettings::Answer) { return true; });
    dlg.setupPage().dropFile(path);
    QCOMPARE(dlg.setupPage().currentEntry()->type, 0); // the dropped image is flashed

    // The list still shows "Version 2.1rev1": its map, its files and its reset.
    QVERIFY(save->isEnabled());
    mapping.reset();
    QCOMPARE(list->item(7)->text(), outVolume);
    QVERIFY(save->isEnabled());

    // A firmware without a map has no map files, and says so when asked for one.
    auto* firmware = dlg.setupPage().findChild<QComboBox*>(QStringLiteral("ctl1006"));
    firmware->setCurrentIndex(firmware->findText(QStringLiteral("Version 1.5")));
    emit firmware->activated(firmware->currentIndex());
    QVERIFY(!save->isEnabled());
    while (!dlg.noticeText().isEmpty())
        dlg.noticeTimeUp();
    mapping.save();
    QCOMPARE(dlg.noticeText(),
             QStringLiteral("No map file can be saved: the firmware \"Version 1.5\" has no "
                            "controller map."));
}

void MainWindowTest::noticesAreShownOneAfterAnother()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    while (!dlg.noticeText().isEmpty())
        dlg.noticeTimeUp();
    dlg.showNotice("KV02.56.bin is not a firmware image: it holds 100 bytes.");
    dlg.showNotice("MIDI is off: no JACK server answers.");
    QCOMPARE(dlg.noticeText(),
             QStringLiteral("KV02.56.bin is not a firmware image: it holds 100 bytes."));
    dlg.noticeTimeUp();
    QCOMPARE(dlg.noticeText(), QStringLiteral("MIDI is off: no JACK server answers."));
    dlg.noticeTimeUp();
    QCOMPARE(dlg.noticeText(), QString());
}

// The light of input 1 on the setup page goes on with an incoming note and off 100 ms
// later, on the test's own clock.
void MainWindowTest::activityLightOfInput1GoesOnAndOff()
{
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
    dlg.deviceManager().activity().setClock(clock);
    auto* light = dlg.findChild<ActivityLight*>(QStringLiteral("ctl%1").arg(TabSettings::kIdInput1Light));
    QVERIFY(light != nullptr);
    QVERIFY(!light->isLit());
    platform.inject("Keys", {0x90, 60, 100});
    QTRY_VERIFY(light->isLit());
    clock.mNow += 99'999;
    QVERIFY(light->isLit());
    clock.mNow += 1;
    QVERIFY(!light->isLit());
}

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"

void MainWindowTest::recordingsAreKeptExportedImportedAndDeleted()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    bool changed = false;
    {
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
    QVERIFY(!dlg.exportRecording(0, exported)); // a test song is no recording
    QVERIFY(dlg.exportRecording(3, exported));
    QVERIFY(dlg.importRecording(exported));
    QCOMPARE(list->count(), 5);
    // An imported file is listed by its name.
    QCOMPARE(list->currentText(), QStringLiteral("take"));
    QVERIFY(dlg.noticeText().contains(QStringLiteral("take.mid is in the song list as take")));

    QFile text(dir.filePath(QStringLiteral("notes.mid")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not music");
    text.close();
    QVERIFY(!dlg.importRecording(text.fileName()));
    QCOMPARE(list->count(), 5);

    // Delete asks first; a deleted recording does not come back, and its number is not reused.
    QStringList asked;
    bool answer = false;
    dlg.setConfirm([&](const QString& question) {
        asked << question;
        return answer;
    });
    QVERIFY(!dlg.deleteRecording(3));
    QCOMPARE(list->count(), 5);
    answer = true;
    list->setCurrentIndex(3);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(list, &del);
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked.back().contains(QStringLiteral("Recording #1")));
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->itemText(3), QStringLiteral("take"));
    control<QPushButton>(dlg, CKV5EditDlg::kIdRecord)->click();
    dlg.noteOn(62, 100, changed);
    control<QPushButton>(dlg, CKV5EditDlg::kIdStart)->click();
    QCOMPARE(list->itemText(4), QStringLiteral("Recording #3"));
    QVERIFY(!QFile::exists(CKV5EditDlg::recordingsFolder() + QStringLiteral("/recording-1.mid")));
    QVERIFY(QFile::exists(CKV5EditDlg::recordingsFolder() + QStringLiteral("/recording-3.mid")));
}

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
    auto dlg = std::make_unique<CKV5EditDlg>(store);
    RecordingOutput out;
    dlg->setOutput(&out);
    auto* label = control<QLabel>(*dlg, CKV5EditDlg::kIdOctaveLabel);
    QVERIFY(label->text().contains(QStringLiteral("C1")));

    control<QToolButton>(*dlg, CKV5EditDlg::kIdOctaveUp)->click();
    QVERIFY(label->text().contains(QStringLiteral("C2")));
    dlg->keys().pressKey(0);
    dlg->keys().releaseKey(0);
    QCOMPARE(out.messages, (std::vector<Message>{{0x90, 36, 127}, {0x80, 36, 0}}));

    // Page Down on the keyboard goes two octaves down from there; the bottom is note 0.
    auto* view = dlg->findChild<PianoKeyboardView*>();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(view, Qt::Key_PageDown);
    QCOMPARE(dlg->keys().firstNote(), 0);
    QVERIFY(!control<QToolButton>(*dlg, CKV5EditDlg::kIdOctaveDown)->isEnabled());
    // A note sounding from elsewhere lights its key where it is now.
    bool changed = false;
    dlg->noteOn(5, 100, changed);
    QVERIFY(dlg->isKeyPressed(5));
    QTest::keyClick(view, Qt::Key_PageUp);
    QVERIFY(!dlg->isKeyPressed(5));
    QTest::keyClick(view, Qt::Key_PageDown);
    QVERIFY(dlg->isKeyPressed(5));
    QTest::keyClick(view, Qt::Key_PageUp);
    dlg->close();
    dlg.reset();
    QCOMPARE(store.getInt("KEYBOARD", "OCTAVE_SHIFT", 99), -1);
}

void MainWindowTest::libraryListsAFolderAndSendsAClickedPreset()
{
    MemorySettingsStore store;
    turnEditorClockOff(store);
    QTemporaryDir dir;
    store.putString("PRESET_LIBRARY", "FOLDER", dir.path().toStdString());
    KV5Data bass;
    bass.initialize(nullptr);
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
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 17, 11}}));
    QCOMPARE(dlg.soundPage().presetName(), QStringLiteral("Bass"));

    // A file another program puts there appears.
    bass[Param::AdsrAttack].set(22);
    QVERIFY(writePresetFile(QFile::encodeName(dir.filePath(QStringLiteral("Alto.kv5"))).toStdString(), bass).ok);
    QTRY_COMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Alto"));
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Bass"));

    // The arrow keys step through them; Enter loads for editing on the KV5 page.
    out.messages.clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(out.messages, (std::vector<Message>{{0xB0, 17, 22}}));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(dlg.currentPageIndex(), CKV5EditDlg::kSoundPage);
    QCOMPARE(out.messages.size(), 1u);

    // Names stay files of the folder.
    for (const char* bad : {"", "../up", "a/b", ".hidden", "back\\slash"})
        QVERIFY2(!PresetBrowser::isAcceptableName(QString::fromLatin1(bad)), bad);
    QVERIFY(PresetBrowser::isAcceptableName(QStringLiteral("Brass 2")));

    // Save here suggests a free name; rename keeps names inside the folder; delete asks.
    QStringList asked;
    QString answer;
    bool yes = false;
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
    dlg.libraryPage().saveHere();
    QCOMPARE(asked.takeFirst(), QStringLiteral("Alto 2")); // "Alto" is taken
    QTRY_COMPARE(list->count(), 3);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Alto 2"));
    answer = QStringLiteral("../Alto 3");
    dlg.libraryPage().renameSelected();
    QVERIFY(asked.last().contains(QStringLiteral("cannot be a preset's name")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("../Alto 3.kv5"))));
    answer = QStringLiteral("Bass");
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
    QTest::keyClick(list, Qt::Key_Delete);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Cello.kv5"))));
    QTRY_COMPARE(list->count(), 2);
}

void MainWindowTest::everyControlOfEveryPageHasATooltip()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    const QList<QWidget*> controls =
        dlg.findChildren<QWidget*>(QRegularExpression(QStringLiteral("^ctl\\d+$")));
    QVERIFY(controls.size() > 150);
    for (const QWidget* w : controls) {
        // The window's own static labels name their neighbour, which tells.
        if (w->parentWidget() == &dlg && qobject_cast<const QLabel*>(w) != nullptr &&
            w->objectName() != QStringLiteral("ctl%1").arg(CKV5EditDlg::kIdOctaveLabel))
            continue;
        QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
    }
}
