// The editor's window in this process over a real JACK server, against the peer program:
// what the pages and the test songs put on the wire, with the peer's arrival times.
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarestream.h"
#include "firmware/firmwareupload.h"
#include "firmware/tabsettings.h"
#include "integration/midi/peerprocess.h"
#include "integration/midi/wiretiming.h"
#include "midi/jackplatform.h"
#include "player/song.h"
#include "player/songscript.h"
#include "settings/memorysettingsstore.h"
#include "sound/tabkv5.h"
#include "ui/kv5editdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

bool contains(const std::vector<std::string>& messages, const std::string& message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Arrival times (µs) of every message that starts with prefix.
std::vector<long long> timesOf(const std::vector<std::pair<long long, std::string>>& received,
                               const std::string& prefix)
{
    std::vector<long long> times;
    for (const auto& [time, bytes] : received)
        if (bytes.rfind(prefix, 0) == 0)
            times.push_back(time);
    return times;
}

// Frames of every message that starts with prefix.
std::vector<uint64_t> framesOf(const std::vector<std::pair<uint64_t, std::string>>& received,
                               const std::string& prefix)
{
    std::vector<uint64_t> frames;
    for (const auto& [frame, bytes] : received)
        if (bytes.rfind(prefix, 0) == 0)
            frames.push_back(frame);
    return frames;
}

// When each note of a song script begins and ends, in microseconds from its start at a
// tempo, for as long as until: what the wire should carry, worked out from the script alone.
std::vector<std::pair<uint64_t, std::string>> scriptTimeline(const SongScript& script,
                                                             int tempo, uint64_t until)
{
    struct Event
    {
        int note;
        int32_t divisor;
        int velocity;
    };
    std::vector<Event> events;
    int transpose = 0;
    int velocity = 100;
    for (const SongScriptEntry& entry : script.entries) {
        if (entry.code < 0)
            break;
        if (entry.code == 0)
            events.push_back({0, entry.value, velocity});
        else if (entry.code <= 127)
            events.push_back({transpose + entry.code, entry.value, velocity});
        else if (entry.code == kScriptTranspose)
            transpose = entry.value;
        else if (entry.code == kScriptVelocity)
            velocity = entry.value;
    }
    std::vector<std::pair<uint64_t, std::string>> timeline;
    auto hexOf = [](int status, int note, int noteVelocity) {
        char text[16];
        std::snprintf(text, sizeof text, "%02x %02x %02x", status, note, noteVelocity);
        return std::string(text);
    };
    uint64_t time = 0;
    for (size_t i = 0; time < until; i = (i + 1) % events.size()) {
        const Event& e = events[i];
        const uint64_t length = Song::scriptEventLength(e.divisor, tempo);
        if (e.note > 0) {
            timeline.emplace_back(time, hexOf(0x90, e.note, e.velocity));
            timeline.emplace_back(time + length, hexOf(0x80, e.note, 0));
        }
        time += length;
    }
    return timeline;
}

} // namespace

class WindowJackTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clockRunsAt130BeatsFromTheStart();
    void clockKeepsItsFramesWhileControllersPourIn();
    void incomingControllersAndProgramChangesReachTheInstrument();
    void bothVoicesOfBassAndThemeKeepTheirTiming();
    void inputThatCameBeforeTheWindowDoesNotStopInput();
    void anIncomingClockIsFollowedOnceTheEditorsIsOff();
    void learnAssignsTheMovedController();
    void updateSendsThePatchedStreamThenResetsAndSelects_data();
    void updateSendsThePatchedStreamThenResetsAndSelects();

private:
    // Starts the window; clockSetting is the stored MIDI clock source (1: the editor's).
    void startWindow(int clockSetting, int firmware = 2, bool noReset = false);
    // Waits until count messages arrived on instrument port 1, letting the window work.
    void waitFor(int count, int milliseconds);
    // Judges the timing clock ticks of instrument port 1 in frames: each interval the exact
    // period at 130 BPM rounded down or up, away from the server's late cycles.
    WireVerdict judge(const std::vector<uint64_t>& ticks, bool serverLate);
    // Measures 520 ticks (ten seconds) while `during` loads the window, and checks them. When
    // the server ran late and the deviations went past what is put down to it, the machine is
    // given two more measurements: an editor that is off is off in every one.
    void checkClock(const std::function<void()>& during);
    // The order before an update's stream: all notes off, the reset after 100 ms (unless
    // switched off), the stream 500 ms after that.
    void checkUpdateOrder(bool noReset);
    // How the stream's pieces of the last update were paced; pieces: how many arrived.
    WireVerdict judgeUpdatePieces(bool serverLate, int& pieces);

    std::unique_ptr<PeerProcess> mPeer;
    std::unique_ptr<MemorySettingsStore> mStore;
    std::unique_ptr<JackPlatform> mPlatform;
    std::unique_ptr<CKV5EditDlg> mWindow;
};

void WindowJackTest::init()
{
    QVERIFY2(JackPlatform::serverAnswers(), "no JACK server");
    mPeer = std::make_unique<PeerProcess>();
    QVERIFY(mPeer->start(KV5_MIDI_PEER));
}

void WindowJackTest::cleanup()
{
    mWindow.reset();
    mPlatform.reset();
    mStore.reset();
    mPeer.reset();
}

void WindowJackTest::startWindow(int clockSetting, int firmware, bool noReset)
{
    mStore = std::make_unique<MemorySettingsStore>();
    mStore->putInt("FIRMWARE", "LAST_SEL", firmware);
    mStore->putInt("FIRMWARE", "NO_RESET_BEFORE_UPDATE", noReset ? 1 : 0);
    mStore->putInt("FIRMWARE", "SPEED_MODE", 0);
    mStore->putString("LAST_IN_DEVICE1", "NAME", "kv5peer-keys:out");
    mStore->putString("LAST_OUT_DEVICE", "NAME", "kv5peer-instrument1:in");
    mStore->putInt("LAST_SETTINGS", "MIDI_CLOCK", clockSetting);
    mPlatform = std::make_unique<JackPlatform>();
    mWindow = std::make_unique<CKV5EditDlg>(*mStore, mPlatform.get());
    // A new JACK connection carries data from the next cycle on: wait until active sensing
    // goes round the whole way, then start from a clean record.
    for (int attempt = 0; attempt < 40; ++attempt) {
        mPeer->command("send fe");
        QTest::qWait(50);
        if (mPeer->command("wait 1 1 50") != "got 0" &&
            contains(mPeer->received(1), "fe"))
            break;
    }
    bool settled = false;
    mWindow->deviceManager().afterScheduled([&settled] { settled = true; });
    QTRY_VERIFY_WITH_TIMEOUT(settled, 10000);
    mPeer->command("clear");
}

void WindowJackTest::waitFor(int count, int milliseconds)
{
    // The peer answers "got N" with all it has, which may be more than asked for.
    auto arrived = [this, count] {
        const std::string answer = mPeer->command("wait 1 " + std::to_string(count) + " 1");
        return answer.rfind("got ", 0) == 0 ? std::stoi(answer.substr(4)) : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived() >= count, milliseconds);
}

WireVerdict WindowJackTest::judge(const std::vector<uint64_t>& ticks, bool serverLate)
{
    const auto [rate, period] = mPeer->rate();
    std::vector<uint64_t> missed;
    mPlatform->takeMissedCycles(missed);
    mPeer->addMissedCycles(missed);
    return judgeTicks(*mPeer, ticks, rate, period, 130, serverLate);
}

void WindowJackTest::checkClock(const std::function<void()>& during)
{
    WireVerdict verdict;
    size_t ticks = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            qInfo("measured again: %s", verdict.describe().c_str());
            mPeer->command("clear");
        }
        const uint64_t xruns = mPeer->xruns();
        during();
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(mPeer->frames(1), "f8").size() >= 520, 30000);
        const auto received = framesOf(mPeer->frames(1), "f8");
        ticks = received.size();
        verdict = judge(received, mPeer->xruns() != xruns);
        if (verdict.acceptable() || !verdict.serverLate) {
            break;
        }
    }
    QVERIFY2(verdict.acceptable(), verdict.describe().c_str());
    QVERIFY2(verdict.checked >= ticks / 2, verdict.describe().c_str());
}

void WindowJackTest::checkUpdateOrder(bool noReset)
{
    // Before the first piece: every note ends, 100 ms later the reset, 500 ms later the
    // stream; a message goes in the cycle after it was handed over, a wait ends at a
    // 20 ms tick.
    const auto [rate, period] = mPeer->rate();
    const auto frames = mPeer->frames(1);
    const auto at = [&frames](const std::function<bool(const std::string&)>& is) {
        const auto it = std::find_if(frames.begin(), frames.end(),
                                     [&is](const auto& f) { return is(f.second); });
        return it == frames.end() ? -1 : static_cast<long long>(it - frames.begin());
    };
    const long long note = at([](const std::string& m) { return m == "90 3c 64"; });
    const long long soundOff = at([](const std::string& m) { return m == "b0 78 00"; });
    const long long notesOff = at([](const std::string& m) { return m == "b0 7b 00"; });
    const long long reset = at([](const std::string& m) { return m == "ff"; });
    const long long piece = at([](const std::string& m) { return m.size() > 3000; });
    QVERIFY(note >= 0 && soundOff > note && notesOff > soundOff && piece > notesOff);
    const auto ms = [rate = rate](uint64_t from, uint64_t to) { return (to - from) * 1000 / rate; };
    const uint64_t slack = uint64_t{period} * 1000 / rate + 1;
    const uint64_t silenced = frames[static_cast<size_t>(notesOff)].first;
    const uint64_t pieceFrame = frames[static_cast<size_t>(piece)].first;
    if (noReset) {
        QVERIFY2(reset > piece, "a reset before the stream");
        QVERIFY2(ms(silenced, pieceFrame) + slack >= 100,
                 "the stream less than 100 ms after the notes-off");
    } else {
        QVERIFY(reset > notesOff && piece > reset);
        const uint64_t resetFrame = frames[static_cast<size_t>(reset)].first;
        QVERIFY2(ms(silenced, resetFrame) + slack >= 100,
                 qPrintable(QStringLiteral("reset %1 ms after the notes-off").arg(ms(silenced, resetFrame))));
        QVERIFY2(ms(resetFrame, pieceFrame) + slack >= 500,
                 "the stream less than 500 ms after the reset");
    }
}

WireVerdict WindowJackTest::judgeUpdatePieces(bool serverLate, int& pieces)
{
    // The pieces never outran the wire: each began no earlier than 320 us a byte after the
    // one before.
    const auto [rate, period] = mPeer->rate();
    std::vector<std::pair<uint64_t, uint64_t>> stream;
    for (const auto& [frame, rest] : mPeer->numbered("chunks 1")) {
        const uint64_t length = std::stoull(rest);
        if (length >= 16) // not the resets and program changes around the stream
            stream.emplace_back(frame, length);
    }
    pieces = static_cast<int>(stream.size());
    std::vector<uint64_t> missed;
    mPlatform->takeMissedCycles(missed);
    mPeer->addMissedCycles(missed);
    return judgePieces(*mPeer, stream, rate, period, serverLate);
}

void WindowJackTest::clockRunsAt130BeatsFromTheStart()
{
    startWindow(1);
    checkClock([] {});
}

// 1,000 controller 73 changes a second reach input 1; the sound page takes each and sends
// controller 17; the clock's frames do not move.
void WindowJackTest::clockKeepsItsFramesWhileControllersPourIn()
{
    startWindow(1);
    checkClock([this] { QCOMPARE(mPeer->command("burst b0 49 10000 48"), std::string("ok")); });
    // The page kept up: the controllers came back as 17.
    QTRY_VERIFY_WITH_TIMEOUT(framesOf(mPeer->frames(1), "b0 11").size() > 1000, 10000);
}

void WindowJackTest::incomingControllersAndProgramChangesReachTheInstrument()
{
    startWindow(0);
    // Sent again until it comes back: a cycle the machine makes JACK skip loses a message on
    // the way, which is not what this is about.
    auto roundTrip = [this](const std::string& send, const std::string& expected) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            mPeer->command("send " + send);
            for (int wait = 0; wait < 20; ++wait) {
                QTest::qWait(50);
                if (contains(mPeer->received(1), expected))
                    return true;
            }
        }
        return false;
    };
    QVERIFY(roundTrip("b0 49 05", "b0 11 05"));
    QVERIFY(roundTrip("c0 07", "c0 07"));
    QTRY_COMPARE_WITH_TIMEOUT(mWindow->soundPage().currentProgram(), 7, 10000);
}

// "Bass+Theme" at tempo 100: every note on and off of both voices on the wire within one
// frame of the time the scripts give it, counted from the first note.
void WindowJackTest::bothVoicesOfBassAndThemeKeepTheirTiming()
{
    startWindow(0);
    const auto [rate, period] = mPeer->rate();
    constexpr uint64_t kUntil = 5'000'000;
    auto expected = scriptTimeline(bassScript(), 100, kUntil);
    const auto theme = scriptTimeline(themeScript(), 100, kUntil);
    expected.insert(expected.end(), theme.begin(), theme.end());
    const uint64_t margin = 2 * uint64_t{period};

    // One play of six seconds, judged; played again as the clock is measured again.
    auto play = [&]() -> WireVerdict {
        mPeer->command("clear");
        const uint64_t xruns = mPeer->xruns();
        mWindow->findChild<QComboBox*>(QStringLiteral("ctl1060"))->setCurrentIndex(2);
        mWindow->findChild<QPushButton*>(QStringLiteral("ctl1062"))->click();
        QTest::qWait(6000);
        mWindow->findChild<QPushButton*>(QStringLiteral("ctl1062"))->click();
        WireVerdict verdict;
        if (!QTest::qWaitFor([this] { return contains(mPeer->received(1), "b0 7b 00"); }, 10000))
            return verdict;
        const auto received = mPeer->frames(1);
        // "Theme" starts with 76 at velocity 20 at once: the first note on the wire.
        const std::vector<uint64_t> first = framesOf(received, "90 4c 14");
        if (first.empty())
            return verdict;
        const uint64_t origin = first.front();
        std::vector<uint64_t> missed;
        mPlatform->takeMissedCycles(missed);
        mPeer->addMissedCycles(missed);
        verdict.serverLate = mPeer->xruns() != xruns;
        for (const auto& [frame, bytes] : received) {
            if ((bytes.rfind("90", 0) != 0 && bytes.rfind("80", 0) != 0) || frame < origin)
                continue;
            const double at = double(frame - origin) * 1e6 / rate;
            if (at > double(kUntil) - 100'000 || mPeer->nearXrun(frame, margin))
                continue;
            // The nearest time the scripts give this message.
            double nearest = 1e18;
            for (const auto& [time, message] : expected)
                if (message == bytes)
                    nearest = std::min(nearest, std::abs(double(time) - at));
            const double frames = nearest * rate / 1e6;
            ++verdict.checked;
            if (frames > 1.0)
                verdict.deviation(bytes + " at " + std::to_string(at) + " us is " +
                                  std::to_string(frames) + " frames off");
        }
        return verdict;
    };
    WireVerdict verdict = play();
    for (int attempt = 1; attempt < 3 && !verdict.acceptable() && verdict.serverLate; ++attempt) {
        qInfo("played again: %s", verdict.describe().c_str());
        verdict = play();
    }
    QVERIFY2(verdict.acceptable(), verdict.describe().c_str());
    QVERIFY2(verdict.checked > 20, verdict.describe().c_str());
}

// A keyboard that sends active sensing every 10 ms from before the editor starts, a stored
// program that selects nothing and the clock off: input keeps flowing; two notes played 5 s
// later come back.
void WindowJackTest::inputThatCameBeforeTheWindowDoesNotStopInput()
{
    QCOMPARE(mPeer->command("burst fe 00 2000 480"), std::string("ok"));
    mStore = std::make_unique<MemorySettingsStore>();
    mStore->putString("LAST_IN_DEVICE1", "NAME", "kv5peer-keys:out");
    mStore->putString("LAST_OUT_DEVICE", "NAME", "kv5peer-instrument1:in");
    mStore->putInt("LAST_SETTINGS", "MIDI_CLOCK", 0);
    mStore->putInt("LAST_SETTINGS", "PROGAM", 200);
    mPlatform = std::make_unique<JackPlatform>();
    mWindow = std::make_unique<CKV5EditDlg>(*mStore, mPlatform.get());
    QTest::qWait(5000);
    mPeer->command("clear");
    QCOMPARE(mPeer->command("send 90 3c 64"), std::string("ok"));
    QCOMPARE(mPeer->command("send 90 3e 64"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(mPeer->received(1), "90 3e 64"), 10000);
    QVERIFY(contains(mPeer->received(1), "90 3c 64"));
    // The window saw them too.
    QTRY_VERIFY_WITH_TIMEOUT(mWindow->isKeyPressed(mWindow->keys().keyOfNote(62)), 5000);
}

void WindowJackTest::anIncomingClockIsFollowedOnceTheEditorsIsOff()
{
    startWindow(0);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(mPeer->command("send f8"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(timesOf(mPeer->receivedWithTimes(1), "f8").size() >= 5, 10000);
}

void WindowJackTest::learnAssignsTheMovedController()
{
    startWindow(0);
    mWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    mWindow->switchPage(CKV5EditDlg::kMappingPage);
    mWindow->findChild<QCheckBox*>(QStringLiteral("ctl1128"))->click();
    const ControllerMap& map = mWindow->controllerMap();
    QVERIFY(map.rowCount() > 0);
    // The top of a controller's travel picks the first function of the list.
    QCOMPARE(mPeer->command("send b0 07 7f"), std::string("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(map.entry(7), int32_t(map.rowAt(0)->code), 10000);
    mWindow->hide();
}

void WindowJackTest::updateSendsThePatchedStreamThenResetsAndSelects_data()
{
    QTest::addColumn<bool>("noReset");
    QTest::newRow("with the reset") << false;
    QTest::newRow("no MIDI reset") << true;
}

void WindowJackTest::updateSendsThePatchedStreamThenResetsAndSelects()
{
    QFETCH(bool, noReset);
    startWindow(0, 3, noReset); // "Version 2.5", sent "fast"
    TabSettings& setup = mWindow->setupPage();
    // A stand-in: yes.
    setup.setQuestion([](const QString&, const QString&, TabSettings::Answer) { return true; });
    auto* channel = mWindow->findChild<QComboBox*>(QStringLiteral("ctl1007"));
    channel->setCurrentIndex(4);
    emit channel->activated(4); // receive channel 5
    // A note sounds on output 1 when the update starts.
    QVERIFY(mWindow->deviceManager().sendNoteToOutputs(0x90, 60, 100, 0));
    waitFor(1, 10000);
    auto* update = mWindow->findChild<QPushButton*>(QStringLiteral("ctl1113"));
    // When the server ran late during an update and a piece seems to have outrun the wire,
    // the machine gets two more updates (with the note held again): an editor that outruns
    // the wire does so in every one.
    WireVerdict pacing;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            qInfo("updated again: %s", pacing.describe().c_str());
            QTRY_VERIFY_WITH_TIMEOUT(setup.upload() == nullptr || !setup.upload()->isActive(), 10000);
            mPeer->command("clear");
            QVERIFY(mWindow->deviceManager().sendNoteToOutputs(0x90, 60, 100, 0));
            waitFor(1, 10000);
        }
        const uint64_t xruns = mPeer->xruns();
        update->click();
        QTRY_VERIFY_WITH_TIMEOUT(contains(mPeer->received(1), "c0 00"), 60000);
        checkUpdateOrder(noReset);
        if (QTest::currentTestFailed())
            return;
        int pieces = 0;
        pacing = judgeUpdatePieces(mPeer->xruns() != xruns, pieces);
        QCOMPARE(pieces, 29);
        if (pacing.acceptable() || !pacing.serverLate) {
            break;
        }
    }
    QVERIFY2(pacing.acceptable(), pacing.describe().c_str());
    QVERIFY2(pacing.checked >= 14, pacing.describe().c_str());
    const std::vector<std::vector<uint8_t>> received = mPeer->receivedBytes(1);
    auto stream = std::find_if(received.begin(), received.end(),
                               [](const std::vector<uint8_t>& m) { return m.size() > 1000; });
    QVERIFY(stream != received.end());
    QCOMPARE(stream->size(), size_t(7206));
    std::array<uint8_t, kFirmwareImageSize> image{};
    QVERIFY(decodeFirmwareStream(*stream, image).ok);
    QCOMPARE(int(image[kOffsetMidiChannel]), 4);
    // After the stream: the reset, then program 0.
    const auto after = std::find(stream, received.end(), std::vector<uint8_t>{0xFF});
    QVERIFY(after != received.end());
    QVERIFY(std::find(after, received.end(), std::vector<uint8_t>{0xC0, 0x00}) !=
            received.end());
}

QTEST_MAIN(WindowJackTest)
#include "window_jack_test.moc"
