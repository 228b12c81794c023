#pragma once
// English text to allophone names by letter-to-sound rules, and allophone names to the codes
// the speech firmware plays. The rules come from a rules text of named rule sets (one set per
// language); the name-to-code step needs no rules.
#include "common/fileio.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The allophones of the speech chip; a name's position is its code (0x00..0x3F).
inline constexpr std::array<std::string_view, 64> kAllophoneNames{
    "PA1", "PA2", "PA3", "PA4", "PA5", "OY",  "AY",  "EH",  //
    "KK3", "PP",  "JH",  "NN1", "IH",  "TT2", "RR1", "AX",  //
    "MM",  "TT1", "DH1", "IY",  "EY",  "DD1", "UW1", "AO",  //
    "AA",  "YY2", "AE",  "HH1", "BB1", "TH",  "UH",  "UW2", //
    "AW",  "DD2", "GG3", "VV",  "GG1", "SH",  "ZH",  "RR2", //
    "FF",  "KK2", "KK1", "ZZ",  "NG",  "LL",  "WW",  "XR",  //
    "WH",  "YY1", "CH",  "ER1", "ER2", "OW",  "DH2", "SS",  //
    "NN2", "HH2", "OR",  "AR",  "YR",  "GG2", "EL",  "BB2",
};

// One letter-to-sound rule: the match letters are spoken as the output when the left and
// right contexts fit. All four texts are pieces of the translator's copy of the rules text.
struct Rule
{
    std::string_view left;
    std::string_view match;
    std::string_view right;
    std::string_view output;
};

struct RuleSet
{
    std::string_view name;
    std::vector<Rule> rules; // in the order of the rules text
};

class PhonemeTranslator
{
public:
    static constexpr size_t kMaxRulesPerSet = 4096;
    static constexpr size_t kWordBufferSize = 1024;
    static constexpr size_t kResultSize = 4096;
    // A longer rules file is refused rather than cut, which would lose rules silently.
    static constexpr size_t kMaxRulesFileBytes = 4u * 1024u * 1024u;

    PhonemeTranslator();
    // The rule sets point into the translator's own copy of the rules text.
    PhonemeTranslator(const PhonemeTranslator&) = delete;
    PhonemeTranslator& operator=(const PhonemeTranslator&) = delete;

    // Replaces the rule sets by those of text (which ends at its first zero byte, if any).
    // The set named last in the text becomes current.
    void loadRules(std::string_view text);
    // Reads the user's rules file and loads it; a file that cannot be read leaves no rule sets
    // and tells why.
    [[nodiscard]] FileResult loadRulesFile(const std::string& path);
    void clearRules();

    // Position 0 or less gives the first set; nullptr past the end or without sets.
    [[nodiscard]] const RuleSet* ruleSetAt(int position) const;
    // As ruleSetAt; a set found becomes current, otherwise the current set stays.
    const RuleSet* selectRuleSet(int position);
    [[nodiscard]] const RuleSet* currentRuleSet() const;
    [[nodiscard]] size_t ruleSetCount() const { return mRuleSets.size(); }

    // Allophone names, each followed by a blank; valid until the next call. Stops at 4095
    // characters: an output that would not fit ends the text there.
    const char* textToPhonemes(std::string_view text);
    // Allophone codes ("%02X" or "%d") separated by single blanks; valid until the next call.
    const char* phonemesToCodes(std::string_view text, bool hexadecimal);

private:
    void translateWord();
    [[nodiscard]] bool ruleFits(const Rule& rule, size_t position) const;
    [[nodiscard]] bool leftFits(std::string_view context, size_t position) const;
    [[nodiscard]] bool rightFits(std::string_view context, size_t position) const;
    [[nodiscard]] char wordAt(size_t index) const;
    void appendOutput(std::string_view output);

    std::string mRulesText;
    std::vector<RuleSet> mRuleSets; // the set named last in the rules text first
    int mCurrent = -1;
    std::array<std::string_view, 64> mSortedNames{};
    std::array<int, 64> mSortedCodes{};

    std::array<char, kWordBufferSize> mWord{};
    size_t mWordLength = 0; // characters before the terminator
    std::array<char, kResultSize> mPhonemes{};
    size_t mPhonemeLength = 0;
    bool mPhonemesFull = false;
    std::array<char, kResultSize> mCodes{};
};
