#include "settings/memorysettingsstore.h"
#include "support/recordingoutput.h"
#include "midi/virtualmidiplatform.h"
#include "player/song.h"
#include "ui/kv5editdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using Message = RecordingOutput::Message;

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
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

private:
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

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
