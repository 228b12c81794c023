// A firmware upload per speed mode beside its pacing bound.
// The bound: the time the stream needs on the wire (31 250 baud, 320 microseconds a byte)
// plus the pause the mode keeps after every piece of 256 bytes (timer ticks of 20 ms: "fast"
// none, "normal" 2, "safe" 6).
// The measurement: the real FirmwareUpload over the device manager and the virtual platform,
// driven as the window drives it (the manager pumped every millisecond, uploadTick every
// 20 ms) on a simulated clock, so the figure is the upload's own pacing without the
// machine's timer noise. "stream" runs from the first piece handed on to the last one
// reported done, and compares with the bound; "total" runs from start to the result caption
// and adds the fixed waits (the reset, the first 20 ticks, the reset and program sequence at
// the end), which are the same for every mode.
// Output: one line of key=value pairs a mode.
#include "firmware/firmwarestream.h"
#include "firmware/firmwareupload.h"
#include "midi/midiclock.h"
#include "midi/mididevicemanager.h"
#include "midi/virtualmidiplatform.h"
#include "midi/wirepacer.h"
#include "settings/memorysettingsstore.h"

#include <array>
#include <cstdio>
#include <string>

namespace {

constexpr int kPauseTicks[] = {0, 2, 6};
constexpr const char* kModeNames[] = {"fast", "normal", "safe"};
constexpr uint64_t kPumpMicroseconds = 1000;
constexpr uint64_t kTickMicroseconds = FirmwareUpload::kTimerPeriodMilliseconds * 1000;
// Far beyond the slowest mode: a stuck upload ends the run instead of hanging it.
constexpr uint64_t kGiveUpMicroseconds = 120'000'000;

class SimulatedClock final : public MidiClock
{
public:
    [[nodiscard]] uint64_t nowMicroseconds() const override { return mNow; }
    uint64_t mNow = 1'000'000;
};

struct Timing
{
    double streamMs = -1;
    double totalMs = -1;
    bool success = false;
};

Timing measure(int mode)
{
    std::array<uint8_t, kFirmwareImageSize> image{};
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const std::vector<uint8_t> stream = encodeFirmwareStream(image, mode);

    SimulatedClock clock;
    VirtualMidiPlatform platform(&clock);
    platform.addDevice(MidiDirection::output, "KV5");
    MemorySettingsStore settings;
    settings.putString("LAST_OUT_DEVICE", "NAME", "KV5");
    MidiDeviceManager manager(platform, settings, clock);
    manager.enumerateDevices();
    manager.restoreDevices();

    FirmwareUpload upload(manager);
    std::string lastCaption;
    upload.setCaptionSink([&](const std::string& caption) { lastCaption = caption; });

    Timing timing;
    const uint64_t start = clock.mNow;
    if (!upload.start(stream, false, mode, start)) {
        return timing;
    }
    uint64_t firstPiece = 0;
    uint64_t lastDone = 0;
    uint64_t nextTick = start + kTickMicroseconds;
    while (upload.isActive() && clock.mNow - start < kGiveUpMicroseconds) {
        clock.mNow += kPumpMicroseconds;
        manager.pump(clock.mNow);
        if (lastDone == 0 && upload.sent() >= upload.total()) {
            lastDone = clock.mNow;
        }
        if (clock.mNow >= nextTick) {
            nextTick += kTickMicroseconds;
            upload.uploadTick(clock.mNow);
            if (firstPiece == 0 && manager.isLongMessageInFlight()) {
                firstPiece = clock.mNow;
            }
        }
    }
    if (firstPiece != 0 && lastDone != 0) {
        timing.streamMs = static_cast<double>(lastDone - firstPiece) / 1000;
    }
    timing.totalMs = static_cast<double>(clock.mNow - start) / 1000;
    timing.success = lastCaption == FirmwareUpload::resultCaption(true);
    manager.saveAndClose();
    return timing;
}

} // namespace

int main()
{
    for (int mode = kSpeedFast; mode <= kSpeedSafe; ++mode) {
        const int bytes = streamLengthFor(mode);
        const int pieces = (bytes + FirmwareUpload::kPieceSize - 1) / FirmwareUpload::kPieceSize;
        const double wireMs = bytes * static_cast<double>(WirePacer::kMicrosecondsPerByte) / 1000;
        const double pauseMs = static_cast<double>(pieces) * kPauseTicks[mode] *
                               FirmwareUpload::kTimerPeriodMilliseconds;
        const Timing timing = measure(mode);
        std::printf("mode=%s bytes=%d pieces=%d wire_ms=%.1f pause_ms=%.1f bound_ms=%.1f "
                    "measured_ms=%.1f total_ms=%.1f result=%s\n",
                    kModeNames[mode], bytes, pieces, wireMs, pauseMs, wireMs + pauseMs,
                    timing.streamMs, timing.totalMs, timing.success ? "success" : "failed");
    }
    return 0;
}
