// The WinMM backend's timing clock on the system's timer and thread priority: the lane's
// thread as the backend runs it (its waitable timer, its priority), writing the editor's
// clock at 130 BPM to an output that notes when each tick was handed to it; beside it a
// reference thread that only sleeps on the same kind of timer, 1 ms at a time, and notes how
// late each wake-up came. One figure set a run; output: key=value lines.
//   bench_winmm_lane [SECONDS]    (default 10)
// Tick deviation: each tick's time from its ideal place on the grid of the run (60e6 / (130
// * 24) microseconds apart, the grid's start fitted to the ticks), p50, p99, max, and the
// share within 1 ms. Reference: how late the plain timer wakes, p50, p99, max.
#include "midi/midiclock.h"
#include "midi/midilane.h"
#include "midi/winmmapi.h"
#include "midi/winmmcodec.h"
#include "midi/winmmplatform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The system's timer and priority, with one output in memory that notes when each message
// was handed to it.
class TimedOutputApi final : public WinMmApi
{
public:
    explicit TimedOutputApi(WinMmApi& system) : mSystem(system) { mTimes.reserve(1 << 16); }

    std::vector<uint64_t> ticks()
    {
        std::lock_guard lock(mMutex);
        return mTimes;
    }

    unsigned int inGetNumDevs() override { return 0; }
    unsigned int outGetNumDevs() override { return 1; }
    WinMmResult inGetDevCapsW(unsigned int, std::u16string&) override { return kWinMmBadDeviceId; }
    WinMmResult outGetDevCapsW(unsigned int device, std::u16string& name) override
    {
        name = u"Timed output";
        return device == 0 ? kWinMmNoError : kWinMmBadDeviceId;
    }
    std::u16string inDeviceInterface(unsigned int) override { return {}; }
    std::u16string outDeviceInterface(unsigned int) override { return {}; }
    WinMmResult inOpen(WinMmHandle*, unsigned int, WinMmCallback, uintptr_t) override
    {
        return kWinMmBadDeviceId;
    }
    WinMmResult inStart(WinMmHandle) override { return kWinMmNoError; }
    WinMmResult inStop(WinMmHandle) override { return kWinMmNoError; }
    WinMmResult inReset(WinMmHandle) override { return kWinMmNoError; }
    WinMmResult inClose(WinMmHandle) override { return kWinMmNoError; }
    WinMmResult inPrepareHeader(WinMmHandle, WinMmHeader*) override { return kWinMmNoError; }
    WinMmResult inUnprepareHeader(WinMmHandle, WinMmHeader*) override { return kWinMmNoError; }
    WinMmResult inAddBuffer(WinMmHandle, WinMmHeader*) override { return kWinMmNoError; }
    WinMmResult outOpen(WinMmHandle* handle, unsigned int, WinMmCallback, uintptr_t) override
    {
        *handle = this;
        return kWinMmNoError;
    }
    WinMmResult outReset(WinMmHandle) override { return kWinMmNoError; }
    WinMmResult outClose(WinMmHandle) override { return kWinMmNoError; }
    WinMmResult outShortMsg(WinMmHandle, uint32_t message) override
    {
        if ((message & 0xFF) == MidiLane::kTimingClock) {
            const uint64_t now = steadyNowMicroseconds();
            std::lock_guard lock(mMutex);
            mTimes.push_back(now);
        }
        return kWinMmNoError;
    }
    WinMmResult outPrepareHeader(WinMmHandle, WinMmHeader*) override { return kWinMmNoError; }
    WinMmResult outUnprepareHeader(WinMmHandle, WinMmHeader*) override { return kWinMmNoError; }
    WinMmResult outLongMsg(WinMmHandle, WinMmHeader*) override { return kWinMmNoError; }
    void* createLaneTimer(bool& highResolution) override
    {
        return mSystem.createLaneTimer(highResolution);
    }
    void waitLaneTimer(void* timer, uint32_t microseconds) override
    {
        mSystem.waitLaneTimer(timer, microseconds);
    }
    void closeLaneTimer(void* timer) override { mSystem.closeLaneTimer(timer); }
    WinMmPriority raiseThread() override { return mSystem.raiseThread(); }
    void lowerThread() override { mSystem.lowerThread(); }

private:
    WinMmApi& mSystem;
    std::mutex mMutex;
    std::vector<uint64_t> mTimes;
};

uint64_t percentile(std::vector<uint64_t> values, double share)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(share * values.size()));
    return values[index];
}

// name_p50_us, name_p99_us and name_max_us, one line each.
void printPercentiles(const char* name, const std::vector<uint64_t>& values)
{
    const std::pair<const char*, double> shares[] = {{"p50", 0.50}, {"p99", 0.99}, {"max", 1.0}};
    for (const auto& [suffix, share] : shares) {
        std::printf("%s_%s_us=%llu\n", name, suffix,
                    static_cast<unsigned long long>(percentile(values, share)));
    }
}

const char* priorityName(WinMmPriority priority)
{
    switch (priority) {
    case WinMmPriority::proAudio:
        return "pro_audio";
    case WinMmPriority::timeCritical:
        return "time_critical";
    case WinMmPriority::none:
        break;
    }
    return "none";
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    constexpr int kTempo = 130;
    // Microseconds between ticks, as a fraction.
    constexpr double kPeriod = 60e6 / (kTempo * 24.0);

    WinMmApi& system = systemWinMmApi();
    TimedOutputApi api(system);

    // The reference: the same timer, 1 ms at a time, how late each wake-up comes.
    std::atomic<bool> stop{false};
    std::vector<uint64_t> lateness;
    lateness.reserve(static_cast<size_t>(seconds) * 1100);
    std::thread reference([&] {
        bool highResolution = false;
        void* timer = system.createLaneTimer(highResolution);
        while (!stop.load()) {
            const uint64_t before = steadyNowMicroseconds();
            system.waitLaneTimer(timer, kWinMmPassMicroseconds);
            const uint64_t after = steadyNowMicroseconds();
            const uint64_t slept = after - before;
            lateness.push_back(slept > kWinMmPassMicroseconds ? slept - kWinMmPassMicroseconds : 0);
        }
        system.closeLaneTimer(timer);
    });

    uint64_t wall = 0;
    WinMmPriority priority = WinMmPriority::none;
    bool highResolution = false;
    std::vector<uint64_t> ticks;
    {
        WinMmPlatform platform(api);
        if (platform.deviceCount(MidiDirection::output) != 1) {
            std::fprintf(stderr, "no output\n");
            return 1;
        }
        const MidiHandle output = platform.openOutput(0);
        MidiLane& lane = *platform.lane();
        LaneRules rules;
        rules.outputs[0].handle = output;
        lane.publish(rules);
        const uint64_t start = steadyNowMicroseconds();
        lane.setClockSource(LaneClockSource::editor, kTempo, start);
        std::vector<LaneReport> reports;
        while (steadyNowMicroseconds() - start < static_cast<uint64_t>(seconds) * 1'000'000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lane.takeReports(reports);
        }
        lane.setClockSource(LaneClockSource::none, kTempo, steadyNowMicroseconds());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wall = steadyNowMicroseconds() - start;
        priority = platform.threadPriority();
        highResolution = platform.highResolutionTimer();
        ticks = api.ticks();
    }
    stop.store(true);
    reference.join();

    // The grid's start fitted to the ticks: the median of each tick's time less its place.
    std::vector<double> offsets;
    for (size_t i = 0; i < ticks.size(); ++i) {
        offsets.push_back(static_cast<double>(ticks[i]) - static_cast<double>(i) * kPeriod);
    }
    std::sort(offsets.begin(), offsets.end());
    const double anchor = offsets.empty() ? 0 : offsets[offsets.size() / 2];
    std::vector<uint64_t> deviation;
    size_t within = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
        const double ideal = anchor + static_cast<double>(i) * kPeriod;
        const double off = static_cast<double>(ticks[i]) - ideal;
        const auto microseconds = static_cast<uint64_t>(off < 0 ? -off : off);
        deviation.push_back(microseconds);
        within += microseconds <= 1000 ? 1 : 0;
    }
    const double expected = static_cast<double>(wall) / kPeriod;
    std::printf("seconds=%d\n", seconds);
    std::printf("timer=%s\n", highResolution ? "high_resolution" : "plain_1ms");
    std::printf("priority=%s\n", priorityName(priority));
    std::printf("ticks=%zu\n", ticks.size());
    std::printf("ticks_expected=%.0f\n", expected);
    printPercentiles("tick_deviation", deviation);
    std::printf("ticks_within_1ms=%.4f\n",
                ticks.empty() ? 0.0
                              : static_cast<double>(within) / static_cast<double>(ticks.size()));
    std::printf("reference_wakes=%zu\n", lateness.size());
    printPercentiles("reference_late", lateness);
    return 0;
}
