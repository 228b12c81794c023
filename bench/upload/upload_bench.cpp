// The pacing bound of a firmware upload per speed mode: the time the stream needs on the
// wire (31 250 baud, 320 microseconds a byte) plus the pause the mode keeps after every
// piece of 256 bytes (timer ticks of 20 ms: "fast" none, "normal" 2, "safe" 6). The fixed
// waits around the upload (the reset, the first 20 ticks, the reset sequence at the end) are
// left out: they are the same for every mode.
// Output: one line of key=value pairs a mode.
#include "firmware/firmwarestream.h"
#include "midi/wirepacer.h"

#include <cstdio>

namespace {

constexpr int kPieceSize = 256;
constexpr int kTickMilliseconds = 20;
constexpr int kPauseTicks[] = {0, 2, 6};
constexpr const char* kModeNames[] = {"fast", "normal", "safe"};

} // namespace

int main()
{
    for (int mode = kSpeedFast; mode <= kSpeedSafe; ++mode) {
        const int bytes = streamLengthFor(mode);
        const int pieces = (bytes + kPieceSize - 1) / kPieceSize;
        const double wireMs = bytes * static_cast<double>(WirePacer::kMicrosecondsPerByte) / 1000;
        const double pauseMs = static_cast<double>(pieces) * kPauseTicks[mode] * kTickMilliseconds;
        std::printf("mode=%s bytes=%d pieces=%d wire_ms=%.1f pause_ms=%.1f bound_ms=%.1f "
                    "measured_ms=pending\n",
                    kModeNames[mode], bytes, pieces, wireMs, pauseMs, wireMs + pauseMs);
    }
    return 0;
}
