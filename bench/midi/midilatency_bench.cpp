// Time from a MIDI input callback to the send on the outputs, with p50 and p99 as counters
// (microseconds), on the virtual platform: queue, routing and both outputs, on one thread
// and with the input arriving on another thread as a backend's would. (What crosses a real
// JACK server is measured in frames by bench_lane.)
#include "midi/dlgbridge.h"
#include "midi/mididevicemanager.h"
#include "midi/midirouter.h"
#include "midi/virtualmidiplatform.h"
#include "settings/settingsstore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class NoSettings final : public SettingsStore
{
public:
    explicit NoSettings(std::map<std::string, std::string> strings) : mStrings(std::move(strings))
    {
    }
    int32_t getInt(const std::string& section, const std::string& key,
                   int32_t defaultValue) const override
    {
        auto it = mStrings.find(section + "/" + key);
        return it == mStrings.end() ? defaultValue : std::stoi(it->second);
    }
    void putInt(const std::string&, const std::string&, int32_t) override {}
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const override
    {
        auto it = mStrings.find(section + "/" + key);
        return it == mStrings.end() ? defaultValue : it->second;
    }
    void putString(const std::string&, const std::string&, const std::string&) override {}
    std::map<std::string, std::string> mStrings;
};

// Plays every note on the outputs, as the main window does.
class PlayingBridge final : public DlgBridge
{
public:
    explicit PlayingBridge(MidiOutput& outputs) : mOutputs(outputs) {}
    void noteOn(int note, int velocity, bool&) override
    {
        mOutputs.sendToOutputs(0x90, note, velocity);
    }
    void noteOff(int note, int velocity, bool&) override
    {
        mOutputs.sendToOutputs(0x80, note, velocity);
    }
    void allNotesOff() override {}
    void repaint() override {}

private:
    MidiOutput& mOutputs;
};

void reportPercentiles(benchmark::State& state, std::vector<double>& samples)
{
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct VirtualRig
{
    VirtualRig()
    {
        platform.addDevice(MidiDirection::input, "Keys");
        platform.addDevice(MidiDirection::output, "KV5");
        platform.addDevice(MidiDirection::output, "Synth");
        manager.setIncomingHandler(&router);
        router.setDlgBridge(&bridge);
        manager.enumerateDevices();
        manager.restoreDevices();
    }
    SteadyMidiClock clock;
    VirtualMidiPlatform platform;
    // The manager reads the stored device names when it is made.
    NoSettings settings{{{"LAST_IN_DEVICE1/NAME", "Keys"},
                         {"LAST_OUT_DEVICE/NAME", "KV5"},
                         {"LAST_OUT_DEVICE2/NAME", "Synth"}}};
    MidiDeviceManager manager{platform, settings, clock};
    MidiRouter router{manager};
    PlayingBridge bridge{manager};
};

void VirtualInputToOutput(benchmark::State& state)
{
    VirtualRig rig;
    const std::vector<uint8_t> note = {0x90, 60, 100};
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        rig.platform.inject("Keys", note);
        rig.manager.pump(rig.clock.nowMicroseconds());
        samples.push_back(microsecondsSince(start));
        state.PauseTiming();
        if (rig.platform.sent().empty()) {
            // A figure of nothing passing through is no figure (no port open, say).
            state.SkipWithError("the note did not come out");
            break;
        }
        rig.platform.clearSent();
        state.ResumeTiming();
    }
    reportPercentiles(state, samples);
}
BENCHMARK(VirtualInputToOutput);

// The input arrives on a thread of its own; the benchmark thread plays the UI thread and
// is woken by the queue.
void VirtualInputFromAnotherThread(benchmark::State& state)
{
    VirtualRig rig;
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
    rig.manager.eventQueue().setWake([&] {
        std::lock_guard lock(mutex);
        pending = true;
        woken.notify_one();
    });
    std::vector<double> samples;
    const std::vector<uint8_t> note = {0x90, 60, 100};
    for (auto _ : state) {
        Clock::time_point start;
        std::thread backend([&] {
            start = Clock::now();
            rig.platform.inject("Keys", note);
        });
        bool wokenUp = false;
        {
            std::unique_lock lock(mutex);
            wokenUp = woken.wait_for(lock, std::chrono::seconds(5), [&] { return pending; });
            pending = false;
        }
        if (!wokenUp) {
            // Never wait for ever in a benchmark run: say so and go on with the next.
            backend.join();
            state.SkipWithError("the input never woke the UI thread");
            break;
        }
        rig.manager.pump(rig.clock.nowMicroseconds());
        const auto end = Clock::now();
        backend.join();
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        state.PauseTiming();
        if (rig.platform.sent().empty()) {
            state.SkipWithError("the note did not come out");
            break;
        }
        rig.platform.clearSent();
        state.ResumeTiming();
    }
    rig.manager.eventQueue().setWake(nullptr);
    reportPercentiles(state, samples);
}
BENCHMARK(VirtualInputFromAnotherThread);

} // namespace

BENCHMARK_MAIN();
