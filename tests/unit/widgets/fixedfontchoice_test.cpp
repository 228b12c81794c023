#include "widgets/fixedfontchoice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A font as the machine would have it: whether fontconfig knows it, the fixed-pitch flag of its
// tables (which the choice never sees) and what it draws.
struct FakeFont
{
    bool fixedPitchFlag;
    GlyphAdvances advances;
};

const FakeFont kMonospaced{true, {7, 7, 7, 7}};
const FakeFont kProportional{false, {3, 11, 7, 4}};
// Noto Sans Mono: one width, no flag.
const FakeFont kMonospacedWithoutFlag{false, {8, 8, 8, 8}};
// A font that claims a fixed pitch it does not draw.
const FakeFont kProportionalWithFlag{true, {3, 11, 7, 4}};

TEST(FixedFontChoiceTest, TheListTakesAFontThatDrawsOneWidth)
{
    struct Case
    {
        const char* what;
        // "" is the system's fixed font; a family missing from the map is not installed.
        std::map<std::string, FakeFont> fonts;
        std::string chosen;
    };
    const std::vector<Case> cases{
        {"system font monospaced", {{"", kMonospaced}, {"DejaVu Sans Mono", kMonospaced}}, ""},
        {"system font monospaced without the flag", {{"", kMonospacedWithoutFlag}}, ""},
        {"system font proportional: the first known monospaced one",
         {{"", kProportional}, {"DejaVu Sans Mono", kMonospaced}, {"Courier New", kMonospaced}},
         "DejaVu Sans Mono"},
        {"the first ones missing or not monospaced",
         {{"", kProportionalWithFlag},
          {"Liberation Mono", kProportionalWithFlag},
          {"Noto Sans Mono", kMonospacedWithoutFlag},
          {"Courier New", kMonospaced}},
         "Noto Sans Mono"},
        {"nothing fits: the system font as it is", {{"", kProportional}}, ""},
        {"not even a system font drawn", {{"", FakeFont{true, {0, 0, 0, 0}}}}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        const std::string chosen = chooseFixedFontFamily([&](const std::string& family) {
            asked.push_back(family);
            const auto font = c.fonts.find(family);
            return font == c.fonts.end() ? std::optional<GlyphAdvances>()
                                         : std::optional<GlyphAdvances>(font->second.advances);
        });
        EXPECT_EQ(chosen, c.chosen) << c.what;
        ASSERT_FALSE(asked.empty()) << c.what;
        EXPECT_EQ(asked.front(), "") << c.what; // the system's font is asked first
    }
}

TEST(FixedFontChoiceTest, OneWidthMeansEqualAndDrawn)
{
    EXPECT_TRUE(hasOneWidth({6, 6, 6, 6}));
    EXPECT_FALSE(hasOneWidth({6, 6, 6, 5}));
    EXPECT_FALSE(hasOneWidth({2, 6, 6, 6}));
    EXPECT_FALSE(hasOneWidth({0, 0, 0, 0}));
}

} // namespace
