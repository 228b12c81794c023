// The window's smaller helps for a musician at work: the activity lights, values confirmed
// by any key, and the texts and hints that say what a control does.
#include "firmware/tabsettings.h"
#include "mapping/tabmapping.h"
#include "midi/virtualmidiplatform.h"
#include "settings/memorysettingsstore.h"
#include "sound/tabkv5.h"
#include "speech/tabtalk.h"
#include "support/recordingoutput.h"
#include "sound/presetbrowser.h"
#include "ui/aboutdlg.h"
#include "ui/kv5editdlg.h"
#include "ui/pianokeyboardview.h"
#include "widgets/fittitle.h"
#include "widgets/activitylight.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <functional>
#include <initializer_list>
#include <set>
#include <memory>

namespace {

// A clock the test moves; the lane's cycles and the lights go by it.
class TestClock final : public MidiClock
{
public:
    uint64_t nowMicroseconds() const override { return now; }
    uint64_t now = 5'000'000;
};

QString messagesText(const std::vector<RecordingOutput::Message>& messages)
{
    QString text;
    for (const auto& m : messages)
        text += QStringLiteral("[%1 %2 %3]").arg(m[0]).arg(m[1]).arg(m[2]);
    return text;
}

} // namespace

class WindowHintsTest : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts with a data folder of its own: no recordings, no presets.
    void init()
    {
        mData = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(mData->path()));
    }
    void lightsShowWhatTheEditorSendsThroughALane();
    void lightsShowTheClockTheLaneRunsByItself();
    void allNotesOffIsNotHeldBackBehindALongText();
    void everyPageKeepsItsControlsOffTheFrame();
    void settingsLabelsStandAgainstTheirFields();
    void aPressedWhiteKeyIsFramedAndEachCNamesItsOctave();
    void textsSayWhatTheCaptionsLeaveUnsaid();
    void recordingsHaveAButtonOfTheirOwn();
    void theSpeechPageSaysWhenTheFirmwareCannotSpeak();
    void aTypedValueIsSentOnceHoweverItIsConfirmed_data();
    void aTypedValueIsSentOnceHoweverItIsConfirmed();

private:
    template <typename T> static T* control(const QWidget& parent, int id)
    {
        return parent.findChild<T*>(QStringLiteral("ctl%1").arg(id));
    }
    std::unique_ptr<QTemporaryDir> mData;
};

// Sound edits, played keys and test songs go to the backend's real-time lane, which writes
// them in its own cycle: the output lights of the strip and of the setup page still light at
// once, before any cycle ran.
void WindowHintsTest::lightsShowWhatTheEditorSendsThroughALane()
{
    TestClock clock;
    VirtualMidiPlatform platform(&clock);
    platform.addDevice(MidiDirection::output, "KV5");
    platform.enableLane();
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    CKV5EditDlg dlg(store, &platform);
    dlg.deviceManager().activity().setClock(clock);
    const ActivityLight* lights[] = {
        control<ActivityLight>(dlg, CKV5EditDlg::kIdOutput1Light),
        control<ActivityLight>(dlg.setupPage(), TabSettings::kIdOutput1Light),
    };
    QVERIFY(lights[0] != nullptr && lights[1] != nullptr);

    const std::pair<const char*, std::function<void()>> actions[] = {
        {"sound edit",
         [&] {
             auto* edit = control<QLineEdit>(dlg.soundPage(), 1035);
             edit->setFocus();
             edit->selectAll();
             QTest::keyClicks(edit, QStringLiteral("33"));
             QTest::keyClick(edit, Qt::Key_Return);
         }},
        {"played key",
         [&] {
             bool changed = false;
             dlg.noteOn(60, 100, changed);
         }},
        {"modulation wheel", [&] { dlg.setBoundedValue(20); }},
        {"all notes off", [&] { dlg.allNotesOff(); }},
    };
    for (const auto& [name, act] : actions) {
        clock.now += 1'000'000;
        for (const ActivityLight* light : lights)
            QVERIFY2(!light->isLit(), name);
        act();
        // Sent at once, or as soon as a gap of the output schedule ends (a program change at
        // the start keeps one): no cycle of the lane has run yet.
        for (const ActivityLight* light : lights)
            QTRY_VERIFY2(light->isLit(), name);
    }

    // A test song's notes are handed to the lane ahead of their time by the song timer.
    clock.now += 1'000'000;
    QVERIFY(!lights[0]->isLit());
    control<QPushButton>(dlg, CKV5EditDlg::kIdStart)->click();
    QTRY_VERIFY(lights[0]->isLit());
    // The song players are the process's: the next test starts with them silent.
    control<QPushButton>(dlg, CKV5EditDlg::kIdStart)->click();
}

// The editor's MIDI clock runs in the lane, which writes every tick itself: the lights are
// lit by counting what it wrote, though the window sends nothing.
void WindowHintsTest::lightsShowTheClockTheLaneRunsByItself()
{
    TestClock clock;
    VirtualMidiPlatform platform(&clock);
    platform.addDevice(MidiDirection::output, "KV5");
    platform.enableLane();
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 1);
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    CKV5EditDlg dlg(store, &platform);
    dlg.deviceManager().activity().setClock(clock);
    const auto* light = control<ActivityLight>(dlg, CKV5EditDlg::kIdOutput1Light);
    // The lane runs its cycles of 5 ms, as a backend's thread would.
    QTimer cycles;
    QObject::connect(&cycles, &QTimer::timeout, [&] {
        platform.runLane(5000);
        clock.now += 5000;
    });
    cycles.start(1);
    auto clockTicks = [&platform] {
        const std::vector<uint8_t> bytes = platform.sentBytes("KV5");
        return std::count(bytes.begin(), bytes.end(), uint8_t{0xF8});
    };
    QTRY_VERIFY(clockTicks() > 0);
    // Long after what the window sent at its start, only the clock's ticks go out.
    const uint64_t firstTick = clock.now;
    QTRY_VERIFY_WITH_TIMEOUT(clock.now > firstTick + 500'000, 20'000);
    const auto ticks = clockTicks();
    QTRY_VERIFY(clockTicks() > ticks);
    QTRY_VERIFY(light->isLit());
}

// A text of 300 allophones speaks for more than 3 s; All Notes Off pressed at once goes out at
// once, and nothing of the text follows it.
void WindowHintsTest::allNotesOffIsNotHeldBackBehindALongText()
{
    VirtualMidiPlatform platform;
    platform.addDevice(MidiDirection::output, "KV5");
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    store.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    CKV5EditDlg dlg(store, &platform);
    QStringList codes;
    for (int i = 0; i < 300; ++i)
        codes << QString::number(0x10 + i % 0x30, 16);
    control<QLineEdit>(dlg.speechPage(), TabTalk::kIdCodes)->setText(codes.join(QLatin1Char(' ')));
    QTest::qWait(300); // what the window sent at its start is out
    platform.clearSent();
    control<QPushButton>(dlg.speechPage(), TabTalk::kIdSend)->click();
    QTest::qWait(50);
    control<QPushButton>(dlg, CKV5EditDlg::kIdAllNotesOff)->click();
    auto bytes = [&platform] { return platform.sentBytes("KV5"); };
    const std::vector<uint8_t> allNotesOff{0xB0, 123, 0};
    auto silenceAt = [&] {
        const std::vector<uint8_t> sent = bytes();
        return std::search(sent.begin(), sent.end(), allNotesOff.begin(), allNotesOff.end()) -
               sent.begin();
    };
    QVERIFY(static_cast<size_t>(silenceAt()) < bytes().size());
    QTest::qWait(300);
    const std::vector<uint8_t> sent = bytes();
    const auto after = sent.begin() + silenceAt();
    QVERIFY2(std::find(after, sent.end(), uint8_t{0x90}) == sent.end(),
             "a spoken note followed the silence");
    // Only the first few allophones of the text were spoken.
    QVERIFY(std::count(sent.begin(), after, uint8_t{0x90}) < 30);
}

// The speech page says, on the page and when codes are sent, that the firmware chosen on the
// setup page does not speak; with the speech firmware it says nothing.
void WindowHintsTest::theSpeechPageSaysWhenTheFirmwareCannotSpeak()
{
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    CKV5EditDlg dlg(store);
    dlg.show();
    auto* firmware = control<QComboBox>(dlg.setupPage(), TabSettings::kIdFirmware);
    auto choose = [&](const char* name) {
        dlg.switchPage(CKV5EditDlg::kSetupPage);
        firmware->setCurrentIndex(firmware->findText(QString::fromLatin1(name)));
        emit firmware->activated(firmware->currentIndex());
        dlg.switchPage(CKV5EditDlg::kSpeechPage);
    };
    auto* send = control<QPushButton>(dlg.speechPage(), TabTalk::kIdSend);

    choose("Version 2.1rev1");
    const QString hint = dlg.speechPage().speechHint();
    QVERIFY2(hint.contains(QStringLiteral("Version 2.1rev1, does not speak")), qPrintable(hint));
    QVERIFY(hint.contains(QStringLiteral("KV02.56")));
    send->click();
    QCOMPARE(dlg.noticeText(), hint);

    dlg.noticeTimeUp();
    choose("KV02.56 (alternate)");
    QCOMPARE(dlg.speechPage().speechHint(), QString());
    send->click();
    QCOMPARE(dlg.noticeText(), QString());
    // The firmware list tells which firmware speaks.
    QVERIFY(firmware->toolTip().contains(QStringLiteral("Speech firmware")));
}

void WindowHintsTest::aTypedValueIsSentOnceHoweverItIsConfirmed_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::newRow("Tab") << QList<int>{Qt::Key_Tab};
    QTest::newRow("Return") << QList<int>{Qt::Key_Return};
    QTest::newRow("Return then Tab") << QList<int>{Qt::Key_Return, Qt::Key_Tab};
    QTest::newRow("Shift+Tab") << QList<int>{Qt::Key_Backtab};
}

// Every box of the window that sends a controller sends it once for a typed value, whether
// the value is confirmed with Enter, Tab or both (the box loses the focus after Enter too).
void WindowHintsTest::aTypedValueIsSentOnceHoweverItIsConfirmed()
{
    QFETCH(QList<int>, keys);
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    RecordingOutput out;
    dlg.setOutput(&out);
    int boxes = 0;
    for (QWidget* page : {static_cast<QWidget*>(&dlg.soundPage()), static_cast<QWidget*>(&dlg)}) {
        dlg.switchPage(CKV5EditDlg::kSoundPage);
        for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
            if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
                continue;
            edit->setFocus();
            QApplication::processEvents();
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("33"));
            out.messages.clear();
            for (int key : keys)
                QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
            QApplication::processEvents();
            // Each controller once (the program box silences with two before its change).
            std::set<int> controllers;
            for (const auto& m : out.messages) {
                if (m[0] == 0xB0)
                    QVERIFY2(controllers.insert(m[1]).second,
                             qPrintable(edit->objectName() + QStringLiteral(": ") +
                                        messagesText(out.messages)));
            }
            boxes += controllers.empty() ? 0 : 1;
        }
    }
    // The sound page's value boxes and the modulation box did send.
    QVERIFY(boxes > 10);
}

// No control of a page reaches the frame around the pages: the sound page's row of switches
// at its bottom keeps a few pixels of room, on every page the window has.
void WindowHintsTest::everyPageKeepsItsControlsOffTheFrame()
{
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    CKV5EditDlg dlg(store);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    for (int page = 0; page < CKV5EditDlg::kTabCount; ++page) {
        dlg.switchPage(page);
        QApplication::processEvents();
        const QWidget* shown = dlg.findChild<QTabWidget*>()->currentWidget();
        const QWidget* area = shown->parentWidget();
        for (const QWidget* child : shown->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            const int bottom = child->mapTo(area, QPoint(0, child->height())).y();
            QVERIFY2(bottom <= area->height() - 3,
                     qPrintable(QStringLiteral("page %1, %2: bottom %3 of %4")
                                    .arg(page)
                                    .arg(child->objectName())
                                    .arg(bottom)
                                    .arg(area->height())));
        }
    }
}

// A pressed white key keeps a dark frame (its colour is close to the window's, and would
// look like a hole); each C carries the name of its octave, which follows an octave shift.
void WindowHintsTest::aPressedWhiteKeyIsFramedAndEachCNamesItsOctave()
{
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    CKV5EditDlg dlg(store);
    const auto* view = dlg.findChild<PianoKeyboardView*>();
    QVERIFY(view != nullptr);
    auto render = [&] {
        QImage image(dlg.size(), QImage::Format_RGB32);
        image.fill(QColor(210, 196, 148));
        QPainter painter(&image);
        view->drawKeys(painter);
        return image;
    };
    // Whether anything but the key's fill is drawn in its label strip, frame left out.
    auto strip = [&](const QImage& image, int k) {
        const KeyRect& r = dlg.keys().key(k).rect;
        const QColor fill = PianoKeyboardView::keyColour(true, dlg.keys().isPressed(k));
        for (int y = r.bottom - 24; y < r.bottom - 2; ++y)
            for (int x = r.left + 2; x < r.right - 2; ++x)
                if (image.pixelColor(x, y) != fill)
                    return true;
        return false;
    };

    bool changed = false;
    dlg.noteOn(dlg.keys().noteOfKey(2), 100, changed); // a D: no name of its own
    const QImage image = render();
    const KeyRect& d = dlg.keys().key(2).rect;
    const int lower = d.bottom - 30; // below the black keys
    QCOMPARE(image.pixelColor(d.left, lower), QColor(16, 16, 16));
    QCOMPARE(image.pixelColor(d.right - 1, lower), QColor(16, 16, 16));
    QCOMPARE(image.pixelColor((d.left + d.right) / 2, lower), QColor(215, 210, 155));
    QVERIFY(!strip(image, 2));
    QVERIFY(strip(image, 0));
    QVERIFY(strip(image, 12));

    // Shifted by an octave, the first C is C2 now: the names move with the notes.
    QImage before = render();
    dlg.shiftOctave(1);
    QVERIFY(render() != before);
    QVERIFY(strip(render(), 0));
}

// The song tempo is shown as a percentage, the about box names the version, the mapping
// page explains learn mode where it is seen, and the Library offers the program's name.
void WindowHintsTest::textsSayWhatTheCaptionsLeaveUnsaid()
{
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    CKV5EditDlg dlg(store);
    dlg.show();

    auto* tempo = control<QLineEdit>(dlg, CKV5EditDlg::kIdTempoEdit);
    const auto* percent = tempo->findChild<QLabel*>(QStringLiteral("tempoPercent"));
    QVERIFY(percent != nullptr && percent->isVisible());
    QCOMPARE(percent->text(), QStringLiteral("%"));
    QVERIFY(tempo->textMargins().right() >= percent->width());
    tempo->setFocus();
    tempo->selectAll();
    QTest::keyClicks(tempo, QStringLiteral("150"));
    QTest::keyClick(tempo, Qt::Key_Return);
    QCOMPARE(dlg.tempo(), 150);
    QCOMPARE(tempo->text(), QStringLiteral("150"));

    CAboutDlg about(&dlg);
    const auto* version = about.findChild<QLabel*>(QStringLiteral("aboutVersion"));
    QVERIFY(version != nullptr);
    QCOMPARE(version->text(), QStringLiteral("Version 1.6.3"));
    QVERIFY(about.findChild<QLabel*>(QStringLiteral("aboutText"))->text() ==
            QStringLiteral("Ornvek KV5 Editor"));
    QVERIFY(about.width() >= about.fontMetrics().horizontalAdvance(about.windowTitle()) +
                                 kTitleBarExtraWidth);

    dlg.switchPage(CKV5EditDlg::kMappingPage);
    const auto* learn = dlg.mappingPage().findChild<QLabel*>(QStringLiteral("learnHint"));
    QVERIFY(learn != nullptr && learn->isVisible());
    QVERIFY(learn->text().contains(QStringLiteral("learn")));

    // Save here in the Library offers the playing program's name, as Save... does; the name
    // dialog is wide enough for its whole title.
    dlg.soundPage().selectProgram(4);
    dlg.switchPage(CKV5EditDlg::kLibraryPage);
    QString offered;
    int width = 0;
    int titleWidth = 0;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        offered = dialog->textValue();
        width = dialog->width();
        titleWidth = dialog->fontMetrics().horizontalAdvance(dialog->windowTitle());
        dialog->accept();
    });
    dlg.libraryPage().saveHere();
    QCOMPARE(offered, QStringLiteral("Program 5"));
    QVERIFY2(width >= titleWidth + kTitleBarExtraWidth, qPrintable(QString::number(width)));

    // A short question or warning under the window's long title shows the title whole too.
    const QString title = QStringLiteral("*Warm Bass - Ornvek KV5 Editor 1.6.3");
    for (const std::function<void()>& ask : std::initializer_list<std::function<void()>>{
             [&] { (void)askYesNo(&dlg, title, QStringLiteral("Delete?")); },
             [&] { showWarning(&dlg, title, QStringLiteral("Gone.")); }}) {
        width = 0;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            width = box->width();
            titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
            box->reject();
        });
        ask();
        QVERIFY2(width >= titleWidth + kTitleBarExtraWidth, qPrintable(QString::number(width)));
    }
}

// Export, import and delete of recordings are on a button beside RECORD, not only in the
// song list's right-click menu; what cannot apply to a test song is greyed out.
void WindowHintsTest::recordingsHaveAButtonOfTheirOwn()
{
    MemorySettingsStore store;
    store.putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    CKV5EditDlg dlg(store);
    dlg.show();
    auto* button = control<QPushButton>(dlg, CKV5EditDlg::kIdRecordings);
    QVERIFY(button != nullptr && button->isVisible() && button->focusPolicy() != Qt::NoFocus);
    auto* menu = button->findChild<QMenu*>();
    QVERIFY(menu != nullptr);
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("Export as MIDI File..."),
                                 QStringLiteral("Import MIDI File..."),
                                 QStringLiteral("Delete Recording")}));
    auto enabled = [&] {
        emit menu->aboutToShow();
        QList<bool> states;
        for (const QAction* action : menu->actions())
            states << action->isEnabled();
        return states;
    };
    QCOMPARE(enabled(), (QList<bool>{false, true, false})); // "Bass" is chosen

    bool changed = false;
    control<QPushButton>(dlg, CKV5EditDlg::kIdRecord)->click();
    dlg.noteOn(60, 100, changed);
    dlg.noteOff(60, 0, changed);
    control<QPushButton>(dlg, CKV5EditDlg::kIdStart)->click();
    auto* list = control<QComboBox>(dlg, CKV5EditDlg::kIdSongList);
    QCOMPARE(list->currentText(), QStringLiteral("Recording #1"));
    QCOMPARE(enabled(), (QList<bool>{true, true, true}));
    dlg.setConfirm([](const QString&) { return true; });
    menu->actions().at(2)->trigger();
    QCOMPARE(list->count(), 3);
}

// The setup page's labels end where the control they name begins (a light between them is
// no control), instead of starting at ragged places and leaving gaps of different widths.
void WindowHintsTest::settingsLabelsStandAgainstTheirFields()
{
    MemorySettingsStore store;
    CKV5EditDlg dlg(store);
    dlg.show();
    dlg.switchPage(CKV5EditDlg::kSetupPage);
    const QWidget& page = dlg.setupPage();
    const QList<QLabel*> labels = page.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    QVERIFY(labels.size() > 10);
    for (const QLabel* label : labels) {
        if (!label->objectName().startsWith(QStringLiteral("ctl")) || label->text().isEmpty())
            continue;
        const QRect text = label->style()->itemTextRect(label->fontMetrics(),
                                                        label->contentsRect(), label->alignment(),
                                                        label->isEnabled(), label->text());
        const int textEnd = label->x() + text.right();
        int gap = INT_MAX;
        for (const QWidget* other : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<const QLabel*>(other) != nullptr ||
                qobject_cast<const ActivityLight*>(other) != nullptr ||
                other->geometry().bottom() < label->y() || other->y() > label->geometry().bottom() ||
                other->x() < textEnd)
                continue;
            gap = std::min(gap, other->x() - textEnd);
        }
        QVERIFY2(gap <= 16, qPrintable(label->text() + QStringLiteral(": ") + QString::number(gap)));
    }
}

QTEST_MAIN(WindowHintsTest)
#include "windowhints_test.moc"
