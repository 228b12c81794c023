// Time from a MIDI input callback to the send on the outputs, with p50 and p99 as counters
// (microseconds):
//   Virtual*     the virtual platform: queue, routing and both outputs, on one thread and
//                with the input arriving on another thread as a backend's would;
//   Jack*        over a running JACK server (JACK_DEFAULT_SERVER picks it): the editor's
//                transport from a keyboard port to an instrument port, beside a direct
//                JACK connection between the same kind of ports as the baseline.
#include "midi/mididevicemanager.h"
#include "midi/midirouter.h"
#include "midi/rtmidiplatform.h"
#include "midi/virtualmidiplatform.h"
#include "settings/settingsstore.h"
#include "ui/dlgbridge.h"

#include <benchmark/benchmark.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class NoSettings final : public SettingsStore
{
public:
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
    void noteOn(int note, int velocity, bool&) override { mOutputs.sendToOutputs(0x90, note, velocity); }
    void noteOff(int note, int velocity, bool&) override { mOutputs.sendToOutputs(0x80, note, velocity); }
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
        settings.mStrings["LAST_IN_DEVICE1/NAME"] = "Keys";
        settings.mStrings["LAST_OUT_DEVICE/NAME"] = "KV5";
        settings.mStrings["LAST_OUT_DEVICE2/NAME"] = "Synth";
        manager.setIncomingHandler(&router);
        router.setDlgBridge(&bridge);
        manager.enumerateDevices();
        manager.restoreDevices();
    }
    SteadyMidiClock clock;
    VirtualMidiPlatform platform;
    NoSettings settings;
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
        {
            std::unique_lock lock(mutex);
            woken.wait(lock, [&] { return pending; });
            pending = false;
        }
        rig.manager.pump(rig.clock.nowMicroseconds());
        const auto end = Clock::now();
        backend.join();
        samples.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        state.PauseTiming();
        rig.platform.clearSent();
        state.ResumeTiming();
    }
    rig.manager.eventQueue().setWake(nullptr);
    reportPercentiles(state, samples);
}
BENCHMARK(VirtualInputFromAnotherThread);

// A JACK receiver that notes when a message arrived.
struct Arrivals
{
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    Clock::time_point last;

    static void onMessage(double, std::vector<unsigned char>*, void* user)
    {
        auto* self = static_cast<Arrivals*>(user);
        std::lock_guard lock(self->mutex);
        ++self->count;
        self->last = Clock::now();
        self->arrived.notify_one();
    }

    bool waitFor(int expected)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(2), [&] { return count >= expected; });
    }
};

void JackDirectLoopback(benchmark::State& state)
{
    if (!RtMidiPlatform::jackServerAnswers()) {
        state.SkipWithError("no JACK server answers");
        return;
    }
    Arrivals arrivals;
    RtMidiIn sink(RtMidi::UNIX_JACK, "kv5bench-sink");
    sink.setCallback(&Arrivals::onMessage, &arrivals);
    sink.openVirtualPort("in");
    RtMidiOut source(RtMidi::UNIX_JACK, "kv5bench-direct");
    unsigned int port = 0;
    for (unsigned int i = 0; i < source.getPortCount(); ++i) {
        if (source.getPortName(i) == "kv5bench-sink:in") {
            port = i;
        }
    }
    source.openPort(port, "out");
    std::vector<double> samples;
    const std::vector<unsigned char> note = {0x90, 60, 100};
    int expected = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        source.sendMessage(&note);
        if (!arrivals.waitFor(++expected)) {
            state.SkipWithError("a message was lost");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(arrivals.last - start).count());
    }
    reportPercentiles(state, samples);
}
BENCHMARK(JackDirectLoopback)->UseRealTime()->Iterations(300);

void JackEditorInputToOutput(benchmark::State& state)
{
    if (!RtMidiPlatform::jackServerAnswers()) {
        state.SkipWithError("no JACK server answers");
        return;
    }
    Arrivals arrivals;
    RtMidiIn sink(RtMidi::UNIX_JACK, "kv5bench-instrument");
    sink.setCallback(&Arrivals::onMessage, &arrivals);
    sink.openVirtualPort("in");
    RtMidiOut keyboard(RtMidi::UNIX_JACK, "kv5bench-keys");
    keyboard.openVirtualPort("out");

    SteadyMidiClock clock;
    RtMidiPlatform platform;
    NoSettings settings;
    settings.mStrings["LAST_IN_DEVICE1/NAME"] = "kv5bench-keys:out";
    settings.mStrings["LAST_OUT_DEVICE/NAME"] = "kv5bench-instrument:in";
    MidiDeviceManager manager(platform, settings, clock);
    MidiRouter router(manager);
    PlayingBridge bridge(manager);
    router.setDlgBridge(&bridge);
    manager.setIncomingHandler(&router);
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
    manager.eventQueue().setWake([&] {
        std::lock_guard lock(mutex);
        pending = true;
        woken.notify_one();
    });
    manager.enumerateDevices();
    manager.restoreDevices();
    if (!manager.input1().isOpen() || !manager.output1().isOpen()) {
        state.SkipWithError("the bench's ports did not open");
        return;
    }

    std::vector<double> samples;
    const std::vector<unsigned char> note = {0x90, 60, 100};
    int expected = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        keyboard.sendMessage(&note);
        {
            std::unique_lock lock(mutex);
            if (!woken.wait_for(lock, std::chrono::seconds(2), [&] { return pending; })) {
                state.SkipWithError("the input did not arrive");
                break;
            }
            pending = false;
        }
        manager.pump(clock.nowMicroseconds());
        if (!arrivals.waitFor(++expected)) {
            state.SkipWithError("the output did not arrive");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(arrivals.last - start).count());
    }
    manager.eventQueue().setWake(nullptr);
    reportPercentiles(state, samples);
}
BENCHMARK(JackEditorInputToOutput)->UseRealTime()->Iterations(300);

} // namespace

BENCHMARK_MAIN();
