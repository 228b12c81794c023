// Figures of the editor's window beside a bare QDialog in the same process set-up, one
// figure set a process (start-up costs are only honest in a fresh process):
//   bench_window startup editor|bare
//       milliseconds from main() to the window exposed (QApplication, platform plugin,
//       construction, show), then VmRSS in kB.
//   bench_window idle editor|editor-noclock|bare SECONDS
//       after the window is exposed, the event loop runs for SECONDS; user+system CPU per
//       second of wall time. The editor runs its default MIDI clock (on, 130 bpm) from the
//       sound page's timer; a recording output stamps every timing clock, and the intervals
//       between them are reported against the ideal period. editor-noclock stores the clock
//       as off first, to tell the clock's share of the idle CPU from the window's.
//   bench_window keep-recordings COUNT MEGABYTES
//       writes COUNT kept recordings of about MEGABYTES each (long takes of notes) into the
//       recordings folder of the current XDG_DATA_HOME, for a start-up figure with them:
//       the start lists them by name and reads none.
// Output: one line of key=value pairs. Run with QT_QPA_PLATFORM=offscreen.
#include "midi/midioutput.h"
#include "player/recordingstore.h"
#include "player/song.h"
#include "settings/memorysettingsstore.h"
#include "settings/settingskeys.h"
#include "sound/midiclockgenerator.h"
#include "ui/kv5editdlg.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Stands where the device manager would: only the timing clocks are of interest here.
class TickRecorder final : public MidiOutput
{
public:
    bool sendToOutputs(int status, int, int) override
    {
        if (status == MidiClockGenerator::kTimingClock) {
            mTicks.push_back(Clock::now());
        }
        return true;
    }
    std::vector<Clock::time_point> mTicks;
};

void waitUntilExposed(QWidget& window)
{
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

double percentile(std::vector<double> sorted, double fraction)
{
    if (sorted.empty()) {
        return 0;
    }
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(sorted.size() * fraction));
    return sorted[index];
}

int usage()
{
    std::fprintf(stderr, "usage: bench_window startup editor|bare\n"
                         "       bench_window idle editor|editor-noclock|bare SECONDS\n"
                         "       bench_window keep-recordings COUNT MEGABYTES\n");
    return 2;
}

// Takes of notes a quarter of a second apart, about as large as asked once written.
int keepRecordings(int count, double megabytes)
{
    const RecordingStore store(QFile::encodeName(CKV5EditDlg::recordingsFolder()).toStdString());
    // A note-on or note-off with its gap takes five bytes of the file.
    const auto events = static_cast<size_t>(
        std::min(megabytes * 1024 * 1024 / 5, static_cast<double>(Song::kRecordCapacity - 2)));
    std::vector<SongEvent> take;
    take.reserve(events + 1);
    for (size_t i = 0; i < events; ++i) {
        const int32_t note = 36 + static_cast<int32_t>((i / 2) % 48);
        take.push_back({note, 250'000, i % 2 == 0 ? 100 : 0, 0});
    }
    take.push_back({kRecordingEnd, Song::kEndMarkerGap, 0, 0});
    for (int number = 1; number <= count; ++number) {
        const FileResult written = store.save(number, take, 0);
        if (!written.ok) {
            std::fprintf(stderr, "bench_window: %s\n", written.error.c_str());
            return 1;
        }
    }
    std::printf("recordings=%d bytes_each=%lld\n", count,
                static_cast<long long>(QFile(QString::fromStdString(store.pathOf(1))).size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const auto start = Clock::now();
    if (argc < 3) {
        return usage();
    }
    const std::string mode = argv[1];
    if (mode == "keep-recordings") {
        QCoreApplication app(argc, argv);
        return argc < 4 ? usage() : keepRecordings(std::atoi(argv[2]), std::atof(argv[3]));
    }
    const bool withoutClock = std::strcmp(argv[2], "editor-noclock") == 0;
    const bool editor = withoutClock || std::strcmp(argv[2], "editor") == 0;
    if (mode != "startup" && mode != "idle") {
        return usage();
    }
    const double seconds = mode == "idle" && argc > 3 ? std::atof(argv[3]) : 0;

    QApplication app(argc, argv);
    MemorySettingsStore settings;
    if (withoutClock) {
        settings.putInt(SettingsKeys::kLastSettings, SettingsKeys::kMidiClock, 0);
    }
    std::unique_ptr<QDialog> window;
    TickRecorder recorder;
    if (editor) {
        auto dlg = std::make_unique<CKV5EditDlg>(settings);
        window = std::move(dlg);
    } else {
        window = std::make_unique<QDialog>();
        window->resize(400, 300);
    }
    waitUntilExposed(*window);
    const double startupMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    if (mode == "startup") {
        std::printf("startup_ms=%.2f rss_kb=%ld\n", startupMs, residentKilobytes());
        return 0;
    }

    if (editor) {
        static_cast<CKV5EditDlg*>(window.get())->setOutput(&recorder);
    }
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = Clock::now();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const double cpu = cpuSeconds() - cpuBefore;

    std::printf("cpu_ms_per_s=%.3f wall_s=%.3f", cpu * 1000 / wall, wall);
    if (editor && !withoutClock) {
        // The exact period; the generator counts whole microseconds but keeps the mean rate.
        const double ideal = 60e6 / (MidiClockGenerator::kDefaultTempo * 24.0);
        std::vector<double> intervals;
        std::vector<double> deviations;
        for (size_t i = 1; i < recorder.mTicks.size(); ++i) {
            const double us = std::chrono::duration<double, std::micro>(recorder.mTicks[i] -
                                                                        recorder.mTicks[i - 1])
                                  .count();
            intervals.push_back(us);
            deviations.push_back(std::fabs(us - ideal));
        }
        std::sort(intervals.begin(), intervals.end());
        std::sort(deviations.begin(), deviations.end());
        double mean = 0;
        if (recorder.mTicks.size() > 1) {
            mean = std::chrono::duration<double, std::micro>(recorder.mTicks.back() -
                                                             recorder.mTicks.front())
                       .count() /
                   static_cast<double>(recorder.mTicks.size() - 1);
        }
        std::printf(" ticks=%zu ideal_us=%.1f mean_us=%.1f interval_p50_us=%.1f "
                    "interval_p99_us=%.1f interval_max_us=%.1f dev_p50_us=%.1f "
                    "dev_p99_us=%.1f dev_max_us=%.1f",
                    recorder.mTicks.size(), ideal, mean, percentile(intervals, 0.5),
                    percentile(intervals, 0.99), intervals.empty() ? 0 : intervals.back(),
                    percentile(deviations, 0.5), percentile(deviations, 0.99),
                    deviations.empty() ? 0 : deviations.back());
    }
    if (editor) {
        // The recorder goes before the window: the window's destructor may still send.
        auto* dlg = static_cast<CKV5EditDlg*>(window.get());
        dlg->setOutput(&dlg->deviceManager());
    }
    std::printf("\n");
    return 0;
}
