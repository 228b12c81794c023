// What the instrument hears from the editor's window over a running JACK server, measured in
// JACK frames at a peer program (tests/integration/midi/midipeer.cpp), never by the
// editor's own clock. One figure set a run; output: key=value lines. Needs a JACK server
// (JACK_DEFAULT_SERVER picks it) and QT_QPA_PLATFORM=offscreen.
//   bench_lane clock SECONDS [load]
//       the editor's timing clock at 130 BPM for SECONDS; with "load" input 1 receives
//       1,000 controller 73 changes a second meanwhile (the sound page sends 17 for each).
//       Deviation of each tick interval from 60e6 / (130 * 24) microseconds: p50, p99, max,
//       of every interval and of those away from the cycles the server ran late.
//   bench_lane through COUNT
//       COUNT notes from the keyboard port through the editor to instrument port 1, beside
//       the same notes over a direct JACK connection to instrument port 2: frames from the
//       keyboard's send to the arrival, as microseconds, p50, p99, max.
//   bench_lane upload
//       a "fast" firmware update from the setup page: first piece to the wire end of the
//       last, beside the pacing bound (320 microseconds a byte); start to result in wall time.
// Each run reports how many cycles the server ran late meanwhile (xruns): figures taken
// across them are the machine's as much as the editor's.
#include "firmware/tabsettings.h"
#include "integration/midi/peerprocess.h"
#include "midi/jackplatform.h"
#include "settings/memorysettingsstore.h"
#include "ui/kv5editdlg.h"

#include <jack/jack.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Quantiles
{
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Quantiles quantiles(std::vector<double> values)
{
    Quantiles q;
    if (values.empty()) {
        return q;
    }
    std::sort(values.begin(), values.end());
    q.p50 = values[values.size() / 2];
    q.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    q.max = values.back();
    return q;
}

std::vector<uint64_t> framesOf(const std::vector<std::pair<uint64_t, std::string>>& received,
                               const std::string& prefix)
{
    std::vector<uint64_t> frames;
    for (const auto& [frame, bytes] : received) {
        if (bytes.rfind(prefix, 0) == 0) {
            frames.push_back(frame);
        }
    }
    return frames;
}

// The editor's window with its own settings, over JACK, talking to the peer.
struct Rig
{
    explicit Rig(int clockSetting, int firmware = 2)
    {
        store.putInt("FIRMWARE", "LAST_SEL", firmware);
        store.putInt("FIRMWARE", "SPEED_MODE", 0);
        store.putString("LAST_IN_DEVICE1", "NAME", "kv5peer-keys:out");
        store.putString("LAST_OUT_DEVICE", "NAME", "kv5peer-instrument1:in");
        store.putInt("LAST_SETTINGS", "MIDI_CLOCK", clockSetting);
        platform = std::make_unique<JackPlatform>();
        window = std::make_unique<CKV5EditDlg>(store, platform.get());
        // A new connection carries data from the server's next graph on: wait for it.
        for (int attempt = 0; attempt < 40; ++attempt) {
            peer.command("send fe");
            QTest::qWait(50);
            if (peer.command("wait 1 1 50") != "got 0") {
                break;
            }
        }
        QTest::qWait(300);
        peer.command("clear");
    }

    MemorySettingsStore store;
    PeerProcess peer = startedPeer();
    std::unique_ptr<JackPlatform> platform;
    std::unique_ptr<CKV5EditDlg> window;

    static PeerProcess startedPeer()
    {
        PeerProcess p;
        if (!p.start(KV5_MIDI_PEER)) {
            std::fprintf(stderr, "the peer did not start\n");
            std::exit(1);
        }
        return p;
    }
};

int clock(int seconds, bool load)
{
    Rig rig(1);
    const auto [rate, period] = rig.peer.rate();
    const uint64_t xruns = rig.peer.xruns();
    if (load) {
        rig.peer.command("burst b0 49 " + std::to_string(seconds * 1000 + 500) + " 48");
    }
    QTest::qWait(seconds * 1000);
    const auto received = rig.peer.frames(1);
    const std::vector<uint64_t> ticks = framesOf(received, "f8");
    const double ideal = 60e6 / (130.0 * 24.0);
    // Every interval, and those away from the cycles the server ran late or a party on the
    // wire did not run for (what the machine did, not the editor), as the tests judge them.
    std::vector<uint64_t> missed;
    rig.platform->takeMissedCycles(missed);
    rig.peer.addMissedCycles(missed);
    const uint64_t margin = 2 * uint64_t{period};
    std::vector<double> deviations;
    std::vector<double> away;
    for (size_t i = 1; i < ticks.size(); ++i) {
        const double interval = double(ticks[i] - ticks[i - 1]) * 1e6 / rate;
        deviations.push_back(std::abs(interval - ideal));
        if (!rig.peer.nearXrun(ticks[i - 1], margin) && !rig.peer.nearXrun(ticks[i], margin)) {
            away.push_back(deviations.back());
        }
    }
    const Quantiles q = quantiles(deviations);
    const Quantiles a = quantiles(away);
    const double mean = ticks.size() > 1 ? double(ticks.back() - ticks.front()) * 1e6 / rate /
                                               double(ticks.size() - 1)
                                         : 0;
    std::printf("case=clock load=%d seconds=%d ticks=%zu mean_us=%.3f ideal_us=%.3f "
                "dev_p50_us=%.2f dev_p99_us=%.2f dev_max_us=%.2f frame_us=%.2f "
                "away_intervals=%zu away_p50_us=%.2f away_p99_us=%.2f away_max_us=%.2f "
                "controllers_back=%zu period=%u xruns=%llu\n",
                load ? 1 : 0, seconds, ticks.size(), mean, ideal, q.p50, q.p99, q.max, 1e6 / rate,
                away.size(), a.p50, a.p99, a.max, framesOf(received, "b0 11").size(), period,
                static_cast<unsigned long long>(rig.peer.xruns() - xruns));
    return 0;
}

int through(int count)
{
    Rig rig(0);
    const auto [rate, period] = rig.peer.rate();
    // The baseline: the same keyboard port straight into instrument port 2.
    jack_client_t* client = jack_client_open("kv5bench-patch", JackNoStartServer, nullptr);
    if (client == nullptr ||
        jack_connect(client, "kv5peer-keys:out", "kv5peer-instrument2:in") != 0) {
        std::fprintf(stderr, "the direct connection could not be made\n");
        return 1;
    }
    QTest::qWait(200);
    rig.peer.command("clear");
    const uint64_t xruns = rig.peer.xruns();
    rig.peer.command("notes " + std::to_string(count) + " 96 30");
    QTest::qWait(count * 96 * 1000 / int(rate) + 1000);
    const auto sent = rig.peer.sentLog();
    const auto viaEditor = rig.peer.frames(1);
    const auto direct = rig.peer.frames(2);
    auto latencies = [&](const std::vector<std::pair<uint64_t, std::string>>& got, bool editor) {
        std::vector<double> values;
        size_t next = 0;
        for (const auto& [frame, bytes] : sent) {
            std::string expected = bytes;
            if (editor) {
                expected[1] = '0'; // output 1 on channel 1
            }
            for (size_t j = next; j < got.size() && j < next + 4; ++j) {
                if (got[j].second == expected) {
                    values.push_back(double(got[j].first - frame) * 1e6 / rate);
                    next = j + 1;
                    break;
                }
            }
        }
        return values;
    };
    const std::vector<double> editor = latencies(viaEditor, true);
    const std::vector<double> straight = latencies(direct, false);
    const Quantiles e = quantiles(editor);
    const Quantiles d = quantiles(straight);
    std::printf("case=through sent=%zu editor_got=%zu direct_got=%zu editor_p50_us=%.2f "
                "editor_p99_us=%.2f editor_max_us=%.2f direct_p50_us=%.2f direct_p99_us=%.2f "
                "direct_max_us=%.2f period=%u xruns=%llu\n",
                sent.size(), editor.size(), straight.size(), e.p50, e.p99, e.max, d.p50, d.p99,
                d.max, period, static_cast<unsigned long long>(rig.peer.xruns() - xruns));
    jack_client_close(client);
    return 0;
}

int upload()
{
    Rig rig(0, 3); // "Version 2.5", sent "fast"
    const auto [rate, period] = rig.peer.rate();
    TabSettings& setup = rig.window->setupPage();
    setup.setQuestion([](const QString&, const QString&, TabSettings::Answer) { return true; });
    const uint64_t xruns = rig.peer.xruns();
    QElapsedTimer timer;
    timer.start();
    rig.window->findChild<QPushButton*>(QStringLiteral("ctl1113"))->click();
    auto* button = rig.window->findChild<QPushButton*>(QStringLiteral("ctl1113"));
    while (!button->text().startsWith(QStringLiteral("Update Firmware -")) &&
           timer.elapsed() < 60000) {
        QTest::qWait(5);
    }
    const double total = double(timer.elapsed());
    std::vector<std::pair<uint64_t, uint64_t>> pieces;
    for (const auto& [frame, rest] : rig.peer.numbered("chunks 1")) {
        const uint64_t length = std::stoull(rest);
        if (length >= 16) {
            pieces.emplace_back(frame, length);
        }
    }
    uint64_t bytes = 0;
    for (const auto& piece : pieces) {
        bytes += piece.second;
    }
    const double wire = double(bytes) * 320 / 1000;
    double measured = 0;
    if (!pieces.empty()) {
        const uint64_t end = pieces.back().first + pieces.back().second * 320 * rate / 1'000'000;
        measured = double(end - pieces.front().first) * 1000 / rate;
    }
    // The fixed waits of an update with its reset: 100 + 500 ms before, 400 ms of ticks
    // before the first piece, 200 + 3 * 700 ms after.
    std::printf("case=upload mode=fast pieces=%zu bytes=%llu measured_ms=%.1f bound_ms=%.1f "
                "total_ms=%.0f fixed_ms=3300 result=%s period=%u xruns=%llu\n",
                pieces.size(), static_cast<unsigned long long>(bytes), measured, wire, total,
                button->text().endsWith(QStringLiteral("Success")) ? "success" : "failed", period,
                static_cast<unsigned long long>(rig.peer.xruns() - xruns));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!JackPlatform::serverAnswers()) {
        std::fprintf(stderr, "no JACK server answers\n");
        return 1;
    }
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "clock" && argc > 2) {
        return clock(std::atoi(argv[2]), argc > 3 && std::strcmp(argv[3], "load") == 0);
    }
    if (what == "through" && argc > 2) {
        return through(std::atoi(argv[2]));
    }
    if (what == "upload") {
        return upload();
    }
    std::fprintf(stderr, "usage: bench_lane clock SECONDS [load] | through COUNT | upload\n");
    return 2;
}
