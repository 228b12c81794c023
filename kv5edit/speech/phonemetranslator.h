#pragma once
// English text to allophone names by letter-to-sound rules, and allophone names to the codes
// the speech firmware plays. The rules come from a rules text of named rule sets (one set per
// language); the name-to-code step needs no rules.
#include "common/fileio.h"

#include <array>
#include <cstddef>
#include <cstdint>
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
// right contexts fit. The four texts are pieces of the translator's copy of the rules text.
struct Rule
{
    std::string_view left;
    std::string_view match;
    std::string_view right;
    std::string_view output;

    // Worked out when the rules are loaded, so that translating does not redo it for every
    // letter: the contexts as they are matched (a run of ":" is one ":", since the first takes
    // every consonant there is), whether the rule can fit at all (not with a context symbol
    // the scheme does not know, nor with contexts that need more letters than a word holds),
    // and the most work one try of the rule can take.
    std::string_view leftSymbols;
    std::string_view rightSymbols;
    bool usable = true;
    uint32_t cost = 0;
};

struct RuleSet
{
    std::string_view name;
    std::vector<Rule> rules; // in the order of the rules text
};

// How the last textToPhonemes ended.
enum class TranslationEnd
{
    Complete,
    OutputFull, // the phoneme text reached its 4095 characters
    WorkLimit,  // the rules took more tries than one translation may (see kMaxTranslationWork)
};

class PhonemeTranslator
{
public:
    static constexpr size_t kMaxRulesPerSet = 4096;
    static constexpr size_t kWordBufferSize = 1024;
    static constexpr size_t kResultSize = 4096;
    // A longer rules file is refused rather than cut, which would lose rules silently.
    static constexpr size_t kMaxRulesFileBytes = 4u * 1024u * 1024u;
    // The most work (rule tries weighted by their length) one textToPhonemes may do. Real rules
    // never come near it: the shipped ones need about 50 000 for a text that fills the phoneme
    // text. Rules made to try thousands of contexts at every letter reach it within a few
    // milliseconds (a release build), and the translation ends there instead of taking
    // minutes: the speech page translates on the window's thread and must never hold it up.
    static constexpr uint64_t kMaxTranslationWork = 8'000'000;

    PhonemeTranslator();
    // The rule sets point into the translator's own copy of the rules text.
    PhonemeTranslator(const PhonemeTranslator&) = delete;
    PhonemeTranslator& operator=(const PhonemeTranslator&) = delete;

    // Replaces the rule sets by those of text (which ends at its first zero byte, if any).
    // The set named last in the text becomes current. Takes time in proportion to the text.
    void loadRules(std::string_view text);
    // Reads a rules file and loads it; a file that cannot be read leaves no rule sets and
    // tells why.
    [[nodiscard]] FileResult loadRulesFile(const std::string& path);
    void clearRules();

    // One line for each rule of the last load that can never fit because of a context symbol
    // the scheme does not know ("Bad char in left rule: '*'"), for the standard error stream.
    [[nodiscard]] const std::vector<std::string>& ruleProblems() const { return mRuleProblems; }

    // Position 0 or less gives the first set; nullptr past the end or without sets.
    [[nodiscard]] const RuleSet* ruleSetAt(int position) const;
    // As ruleSetAt; a set found becomes current, otherwise the current set stays.
    const RuleSet* selectRuleSet(int position);
    [[nodiscard]] const RuleSet* currentRuleSet() const;
    [[nodiscard]] size_t ruleSetCount() const { return mRuleSets.size(); }

    // Allophone names, each followed by a blank; valid until the next call. Stops at 4095
    // characters (an output that would not fit ends the text there) or at the work limit.
    const char* textToPhonemes(std::string_view text);
    [[nodiscard]] TranslationEnd lastTranslationEnd() const { return mTranslationEnd; }
    // How many characters of the last text were read before the translation ended.
    [[nodiscard]] size_t lastTranslatedLength() const { return mTranslatedLength; }
    // The work the last translation took, in the units of kMaxTranslationWork.
    [[nodiscard]] uint64_t lastTranslationWork() const { return kMaxTranslationWork - mWorkLeft; }
    // Allophone codes ("%02X" or "%d") separated by single blanks; valid until the next call.
    const char* phonemesToCodes(std::string_view text, bool hexadecimal);
    // Whether the last phonemesToCodes dropped codes for want of room.
    [[nodiscard]] bool lastCodesWereCut() const { return mCodesCut; }

private:
    void indexCurrentSet();
    void measureWord();
    void translateWord();
    [[nodiscard]] bool ruleFits(const Rule& rule, size_t position) const;
    [[nodiscard]] bool leftFits(std::string_view symbols, size_t position) const;
    [[nodiscard]] bool rightFits(std::string_view symbols, size_t position) const;
    [[nodiscard]] char wordAt(size_t index) const;
    void appendOutput(std::string_view output);

    std::string mRulesText;
    std::string mSymbols; // the rules' compiled contexts; reserved once, so views stay valid
    std::vector<RuleSet> mRuleSets; // the set named last in the rules text first
    std::vector<std::string> mRuleProblems;
    int mCurrent = -1;
    std::array<std::string_view, 64> mSortedNames{};
    std::array<int, 64> mSortedCodes{};

    // The usable rules of the current set by the first byte of their match text, each group
    // in set order: only the rules that can match a letter are tried there.
    std::vector<uint16_t> mByFirstByte;
    std::array<uint32_t, 257> mFirstByteStart{};

    std::array<char, kWordBufferSize> mWord{};
    size_t mWordLength = 0; // characters before the terminator
    // For each place in the word, how many vowels and consonants stand in a row just before it
    // and from it on: a "#" or ":" context takes them in one step.
    std::array<uint16_t, kWordBufferSize + 1> mVowelsBefore{};
    std::array<uint16_t, kWordBufferSize + 1> mConsonantsBefore{};
    std::array<uint16_t, kWordBufferSize + 1> mVowelsFrom{};
    std::array<uint16_t, kWordBufferSize + 1> mConsonantsFrom{};

    std::array<char, kResultSize> mPhonemes{};
    size_t mPhonemeLength = 0;
    TranslationEnd mTranslationEnd = TranslationEnd::Complete;
    uint64_t mWorkLeft = 0;
    size_t mTranslatedLength = 0;
    std::array<char, kResultSize> mCodes{};
    bool mCodesCut = false;
};
