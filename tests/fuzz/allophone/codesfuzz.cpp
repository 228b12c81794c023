// The codes on the speech page are typed by the user and go to the instrument as notes: no
// text may crash the reader or produce a message the instrument would misread. Every number
// below 0x80 is spoken, in order, each note is ended, and the phrase closes the same way.
#include "speech/allophoneplayback.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The notes the text names, read independently of the player: each run of hexadecimal digits
// is one number, and only numbers below 0x80 are notes. Leading zeros do not count, so a run of
// any length can be judged without computing its value.
std::vector<int> expectedNotes(std::string_view text)
{
    std::vector<int> notes;
    size_t n = 0;
    while (n < text.size()) {
        if (!isHexDigit(text[n])) {
            ++n;
            continue;
        }
        size_t end = n;
        while (end < text.size() && isHexDigit(text[end]))
            ++end;
        size_t first = n;
        while (first + 1 < end && text[first] == '0')
            ++first;
        if (end - first <= 2) {
            int value = 0;
            for (size_t k = first; k < end; ++k) {
                const char c = text[k];
                value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            }
            if (value < 0x80)
                notes.push_back(value);
        }
        n = end;
    }
    return notes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<PlaybackStep> steps = codesToPlayback(text);
    const std::vector<int> expected = expectedNotes(text);

    std::vector<int> spoken;
    int sounding = -1;
    bool phraseEnded = false;
    std::vector<bool> played(128, false);
    for (const PlaybackStep& step : steps) {
        if (step.isPause) {
            check(step.milliseconds > 0);
            continue;
        }
        // Only complete note messages with 7-bit data reach the instrument.
        check(step.status == 0x90 || step.status == 0x80);
        check(step.data1 >= 0 && step.data1 < 128 && step.data2 >= 0 && step.data2 < 128);
        if (step.status == 0x90 && step.data2 == 127) {
            check(!phraseEnded);
            check(sounding < 0); // the previous allophone was ended first
            spoken.push_back(step.data1);
            played[static_cast<size_t>(step.data1)] = true;
            sounding = step.data1;
        } else if (step.status == 0x90) {
            check(sounding < 0 && step.data1 == 2 && step.data2 == 1);
            phraseEnded = true;
        } else if (step.data1 == sounding) {
            sounding = -1;
        }
    }
    check(phraseEnded && sounding < 0);
    check(spoken == expected);
    // The closing note-offs end every note that was played, each once.
    size_t closing = steps.size() - 1;
    check(steps[closing].isPause);
    std::vector<bool> ended(128, false);
    while (closing > 0 && !steps[closing - 1].isPause) {
        --closing;
        check(steps[closing].status == 0x80 && !ended[static_cast<size_t>(steps[closing].data1)]);
        ended[static_cast<size_t>(steps[closing].data1)] = true;
    }
    check(ended == played);
    return 0;
}
