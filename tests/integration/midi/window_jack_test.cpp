// The editor's window in this process over a real JACK server, against the peer program:
// what the pages and the test songs put on the wire, with the peer's arrival times.
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarestream.h"
#include "firmware/tabsettings.h"
#include "integration/midi/peerprocess.h"
#include "midi/rtmidiplatform.h"
#include "settings/memorysettingsstore.h"
#include "sound/tabkv5.h"
#include "ui/kv5editdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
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

} // namespace

class WindowJackTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clockRunsAt130BeatsFromTheStart();
    void incomingControllersAndProgramChangesReachTheInstrument();
    void bothVoicesOfBassAndThemeKeepTheirTiming();
    void anIncomingClockIsFollowedOnceTheEditorsIsOff();
    void learnAssignsTheMovedController();
    void updateSendsThePatchedStreamThenResetsAndSelects();

private:
    // Starts the window; clockSetting is the stored MIDI clock source (1: the editor's).
    void startWindow(int clockSetting, int firmware = 2);
    // Waits until count messages arrived on instrument port 1, letting the window work.
    void waitFor(int count, int milliseconds);

    std::unique_ptr<PeerProcess> mPeer;
    std::unique_ptr<MemorySettingsStore> mStore;
    std::unique_ptr<RtMidiPlatform> mPlatform;
    std::unique_ptr<CKV5EditDlg> mWindow;
};

void WindowJackTest::init()
{
    QVERIFY2(RtMidiPlatform::jackServerAnswers(), "no JACK server");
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

void WindowJackTest::startWindow(int clockSetting, int firmware)
{
    mStore = std::make_unique<MemorySettingsStore>();
    mStore->putInt("FIRMWARE", "LAST_SEL", firmware);
    mStore->putInt("FIRMWARE", "SPEED_MODE", 0);
    mStore->putString("LAST_IN_DEVICE1", "NAME", "kv5peer-keys:out");
    mStore->putString("LAST_OUT_DEVICE", "NAME", "kv5peer-instrument1:in");
    mStore->putInt("LAST_SETTINGS", "MIDI_CLOCK", clockSetting);
    mPlatform = std::make_unique<RtMidiPlatform>();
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

void WindowJackTest::clockRunsAt130BeatsFromTheStart()
{
    startWindow(1);
    waitFor(120, 10000);
    const std::vector<long long> ticks = timesOf(mPeer->receivedWithTimes(1), "f8");
    QVERIFY(ticks.size() >= 100);
    const double mean = double(ticks.back() - ticks.front()) / double(ticks.size() - 1);
    const double ideal = 60e6 / (130.0 * 24.0);
    QVERIFY2(std::abs(mean - ideal) < ideal * 0.02,
             qPrintable(QStringLiteral("mean tick interval %1 us").arg(mean)));
}

void WindowJackTest::incomingControllersAndProgramChangesReachTheInstrument()
{
    startWindow(0);
    QCOMPARE(mPeer->command("send b0 49 05"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(mPeer->received(1), "b0 11 05"), 10000);
    QCOMPARE(mPeer->command("send c0 07"), std::string("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(contains(mPeer->received(1), "c0 07"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(mWindow->soundPage().currentProgram(), 7, 10000);
}

void WindowJackTest::bothVoicesOfBassAndThemeKeepTheirTiming()
{
    startWindow(0);
    mWindow->findChild<QComboBox*>(QStringLiteral("ctl1060"))->setCurrentIndex(2);
    mWindow->findChild<QPushButton*>(QStringLiteral("ctl1062"))->click();
    // "Theme" starts with 76 at velocity 20 at once; "Bass" rests a second, then plays 33
    // for 250 ms and 45 for 125 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!timesOf(mPeer->receivedWithTimes(1), "90 2d").empty(), 10000);
    mWindow->findChild<QPushButton*>(QStringLiteral("ctl1062"))->click();
    const auto received = mPeer->receivedWithTimes(1);
    const std::vector<long long> theme = timesOf(received, "90 4c 14");
    const std::vector<long long> bass33 = timesOf(received, "90 21");
    const std::vector<long long> bass45 = timesOf(received, "90 2d");
    QVERIFY(!theme.empty() && !bass33.empty() && !bass45.empty());
    // The dummy JACK driver delivers once a period (1024 frames, about 21 ms here) and the
    // song timer ticks every 5 ms, so a time on the wire can be a period and a tick late,
    // and on a busy machine a second period.
    constexpr long long kPeriod = 50000;
    QVERIFY2(std::llabs(bass33.front() - theme.front() - 1'000'000) <= kPeriod,
             qPrintable(QString::number(bass33.front() - theme.front())));
    QVERIFY2(std::llabs(bass45.front() - bass33.front() - 250'000) <= kPeriod,
             qPrintable(QString::number(bass45.front() - bass33.front())));
    QTRY_VERIFY_WITH_TIMEOUT(contains(mPeer->received(1), "b0 7b 00"), 10000);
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

void WindowJackTest::updateSendsThePatchedStreamThenResetsAndSelects()
{
    startWindow(0, 3); // "Version 2.5", sent "fast"
    TabSettings& setup = mWindow->setupPage();
    // A stand-in: yes.
    setup.setQuestion([](const QString&, const QString&, TabSettings::Answer) { return true; });
    auto* channel = mWindow->findChild<QComboBox*>(QStringLiteral("ctl1007"));
    channel->setCurrentIndex(4);
    emit channel->activated(4); // receive channel 5
    mWindow->findChild<QPushButton*>(QStringLiteral("ctl1113"))->click();

    QTRY_VERIFY_WITH_TIMEOUT(contains(mPeer->received(1), "c0 00"), 60000);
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
