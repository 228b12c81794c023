#pragma once
// The font of the mapping list, whose columns line up only when every character is equally
// wide. A font's "fixed pitch" flag cannot tell: some monospaced fonts (Noto Sans Mono) do not
// set it. The choice is made by what the font draws: the advances of a narrow letter, a wide
// letter, a digit and a blank must be equal.
#include <array>
#include <functional>
#include <optional>
#include <string>

inline constexpr std::array<char, 4> kWidthProbeGlyphs{'i', 'W', '0', ' '};
// Monospaced families tried, in this order, when the system's fixed font is not monospaced.
inline constexpr std::array<const char*, 4> kMonospacedFamilies{
    "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Courier New"};

using GlyphAdvances = std::array<int, kWidthProbeGlyphs.size()>;
// The advances of kWidthProbeGlyphs in a family at the list's size, or nothing when the family
// is not installed. The empty name stands for the system's fixed font.
using GlyphAdvanceProbe = std::function<std::optional<GlyphAdvances>(const std::string& family)>;

// Whether the glyphs are equally wide (and drawn at all).
[[nodiscard]] bool hasOneWidth(const GlyphAdvances& advances);

// The family for the list: empty for the system's fixed font when its glyphs have one width;
// else the first of kMonospacedFamilies that is installed and has one width; else empty again,
// the system's fixed font as it is.
[[nodiscard]] std::string chooseFixedFontFamily(const GlyphAdvanceProbe& probe);
