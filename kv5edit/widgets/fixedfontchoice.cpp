/*
 * Picks a font family by measured glyph advances, stopping at the first probe that shows one
 * width.
 */
#include "widgets/fixedfontchoice.h"

#include <algorithm>

bool hasOneWidth(const GlyphAdvances& advances)
{
    // Without the first test, glyphs that are all zero wide would pass as equal.
    return advances[0] > 0 &&
           std::all_of(advances.begin(), advances.end(), [&](int a) { return a == advances[0]; });
}

std::string chooseFixedFontFamily(const GlyphAdvanceProbe& probe)
{
    const std::optional<GlyphAdvances> system = probe(std::string());
    if (system && hasOneWidth(*system))
        return {};
    for (const char* family : kMonospacedFamilies) {
        const std::optional<GlyphAdvances> advances = probe(family);
        if (advances && hasOneWidth(*advances))
            return family;
    }
    // Callers cannot tell this fallback from a system font that passed.
    return {};
}
