// Formatter: Core::formatToBuffer over the formats the editor uses most ("%3d %s" for the
// controller list, "%02X" and "%d" for speech codes) beside the C library's snprintf with the
// same arguments. Stream: packing a 6144-byte image into the upload stream for each speed
// mode, and checking and unpacking it again.
#include "firmware/firmwarelayout.h"
#include "firmware/firmwarepatch.h"
#include "firmware/firmwarestream.h"
#include "mapping/controllermap.h"

#include <ovcore/corestring.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr const char* kControllerName = "Modulation Wheel";

void FormatCore_ControllerLine(benchmark::State& state)
{
    char buffer[64];
    int controller = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Core::formatToBuffer(buffer, sizeof buffer, "%3d %s", controller, kControllerName));
        benchmark::ClobberMemory();
        controller = (controller + 1) & 127;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatCore_ControllerLine);

void FormatSnprintf_ControllerLine(benchmark::State& state)
{
    char buffer[64];
    int controller = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            std::snprintf(buffer, sizeof buffer, "%3d %s", controller, kControllerName));
        benchmark::ClobberMemory();
        controller = (controller + 1) & 127;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatSnprintf_ControllerLine);

void FormatCore_Hex(benchmark::State& state)
{
    char buffer[16];
    int code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Core::formatToBuffer(buffer, sizeof buffer, "%02X", code));
        benchmark::ClobberMemory();
        code = (code + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatCore_Hex);

void FormatSnprintf_Hex(benchmark::State& state)
{
    char buffer[16];
    int code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%02X", code));
        benchmark::ClobberMemory();
        code = (code + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatSnprintf_Hex);

void FormatCore_Decimal(benchmark::State& state)
{
    char buffer[16];
    int code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Core::formatToBuffer(buffer, sizeof buffer, "%d", code));
        benchmark::ClobberMemory();
        code = (code + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatCore_Decimal);

void FormatSnprintf_Decimal(benchmark::State& state)
{
    char buffer[16];
    int code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%d", code));
        benchmark::ClobberMemory();
        code = (code + 1) & 255;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatSnprintf_Decimal);

// An image with every byte value, so that the 7-bit packing has high bits to move.
std::array<uint8_t, kFirmwareImageSize> sampleImage()
{
    std::array<uint8_t, kFirmwareImageSize> image{};
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    return image;
}

// Arg: the speed mode (0 fast, 1 normal, 2 safe). Bytes processed: the stream's bytes.
void StreamEncode(benchmark::State& state)
{
    const auto image = sampleImage();
    const int mode = static_cast<int>(state.range(0));
    std::vector<uint8_t> out(static_cast<size_t>(kStreamLengthRepeated));
    int length = 0;
    for (auto _ : state) {
        length = encodeFirmwareStream(image, mode, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * length);
    state.counters["stream_bytes"] = length;
}
BENCHMARK(StreamEncode)->Arg(kSpeedFast)->Arg(kSpeedNormal)->Arg(kSpeedSafe);

void StreamDecode(benchmark::State& state)
{
    const auto image = sampleImage();
    const int mode = static_cast<int>(state.range(0));
    const std::vector<uint8_t> stream = encodeFirmwareStream(image, mode);
    std::array<uint8_t, kFirmwareImageSize> decoded{};
    for (auto _ : state) {
        const StreamCheck check = decodeFirmwareStream(stream, decoded);
        if (!check.ok) {
            state.SkipWithError("the stream did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(StreamDecode)->Arg(kSpeedFast)->Arg(kSpeedNormal)->Arg(kSpeedSafe);

// The whole step behind the update button: working copy, device settings and controller map
// patched in, stream packed. Type 2 is a general firmware with a map and a tempo byte.
void BuildStream(benchmark::State& state)
{
    auto entry = std::make_unique<FirmwareEntry>();
    entry->image = sampleImage();
    entry->imageSize = kFirmwareImageSize;
    entry->type = 2;
    DeviceSettings settings;
    ControllerMap map;
    map.loadFromImage(entry->type, entry->image);
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildStream(entry.get(), mode, settings, map));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * entry->streamLength);
    state.counters["stream_bytes"] = entry->streamLength;
}
BENCHMARK(BuildStream)->Arg(kSpeedFast)->Arg(kSpeedNormal)->Arg(kSpeedSafe);

} // namespace

BENCHMARK_MAIN();
