/*
 * Turns list positions into image bytes and back through the header's tables, with a fixed
 * fallback for values not in them; each function that composes a polyphony byte ends in
 * normalizedPolyphony.
 */
#include "firmware/devicesettings.h"

#include <algorithm>

uint8_t tempoCode(int position)
{
    if (position < 0 || position >= kTempoCount)
        return kDefaultTempoCode;
    return kTempoTable[position].code;
}

int tempoIndex(int code)
{
    for (int n = 0; n < kTempoCount; ++n)
        if (kTempoTable[n].code == code)
            return n;
    return kDefaultTempoPosition;
}

int polyphonyPosition(int polyphony)
{
    int code = (polyphony >> 4) & 0x0F;
    for (int n = 0; n < kPolyphonyChoiceCount; ++n)
        if (kPolyphonyTable[n].voiceCode == code)
            return n;
    return 0;
}

int polyphonyVoiceCount(int polyphony)
{
    return kPolyphonyTable[polyphonyPosition(polyphony)].voiceCount;
}

int normalizedPolyphony(int polyphony)
{
    const PolyphonyChoice& choice = kPolyphonyTable[polyphonyPosition(polyphony)];
    // Off has no voices, so the limit below would be -1; the index is dropped with the code and
    // the byte is 0.
    if (choice.voiceCount == 0)
        return 0;
    // Indexes count from 0: 0x6F has six voices, so 15 becomes 5 and the byte 0x65.
    int index = std::min(polyphony & 0x0F, choice.voiceCount - 1);
    return choice.voiceCode * 16 + index;
}

int polyphonyWithCountPosition(int polyphony, int position)
{
    int code = (position >= 0 && position < kPolyphonyChoiceCount)
                   ? kPolyphonyTable[position].voiceCode
                   : 0;
    return normalizedPolyphony(code * 16 + (polyphony & 0x0F));
}

int polyphonyWithIndexPosition(int polyphony, int position)
{
    return normalizedPolyphony((polyphony & 0xF0) + (position & 0x0F));
}
