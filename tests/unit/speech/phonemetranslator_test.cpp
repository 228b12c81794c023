/*
 * Checks the way from written text to allophone codes: rules are loaded into named sets, the text
 * is split into words, rules turn the letters into phonemes, and phoneme names become numbers.
 * Most tests load small rule texts made up so that the output shows which rule fitted where. The
 * rest probe the limits on rules, word length, work and output size, and what the translator
 * reports when it stops early. Phonemes are turned into codes without any rules loaded.
 */
#include "speech/phonemetranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Gives a rule set T with a single line, its four quoted fields in the order left context, letters
// to match, right context, output.
std::string oneRule(const std::string& left, const std::string& match, const std::string& right,
                    const std::string& output)
{
    return "[T]\n\"" + left + "\",\"" + match + "\",\"" + right + "\",\"" + output + "\"\n";
}

// Rules that make the reader's words visible: "[" marks a letter at the start of a word,
// "_" a blank that starts a word, "]" the blank that ends one.
std::string wordMarkingRules()
{
    std::string text = "[Words]\n";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string l(1, letter);
        // The rule with the blank on its left has to come before the general one for the same
        // letter. The first rule that fits is taken, so in the other order "[" would never appear.
        text += "\" \",\"" + l + "\",\"\",\"[" + l + "\"\n";
        text += "\"\",\"" + l + "\",\"\",\"" + l + "\"\n";
    }
    text += "\"\",\"'\",\"\",\"'\"\n\"\",\"-\",\"\",\"-\"\n\"\",\"1\",\"\",\"1\"\n";
    // Here too the special case comes first: a blank with another blank before it gives "_", any
    // other blank "]".
    text += "\" \",\" \",\"\",\"_\"\n\"\",\" \",\"\",\"]\"\n";
    return text;
}

size_t count(std::string_view text, std::string_view piece)
{
    size_t n = 0;
    // The search goes on one character after each find, so overlapping finds count too: "AA" is
    // found twice in "AAA".
    for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(PhonemeTranslatorTest, EmptyRulesGiveNoSetsAndNoPhonemes)
{
    PhonemeTranslator translator;
    translator.loadRules("");
    EXPECT_EQ(translator.ruleSetAt(0), nullptr);
    EXPECT_EQ(translator.selectRuleSet(0), nullptr);
    // Without a rule set the result is an empty string, not a null pointer.
    EXPECT_STREQ(translator.textToPhonemes("HELLO"), "");
}

TEST(PhonemeTranslatorTest, ParsesCommentsHeadersAndMergesSetsByNameNewestFirst)
{
    // The text mixes the three line endings "\r\n", "\n" and a lone "\r". The header "[aLPHA]"
    // differs from "[ Alpha ]" only in case and blanks, so its rules are added to the first set,
    // which keeps its name and its place.
    const std::string text = "; leading comment\n"
                             "\"\",\"X\",\"\",\"XX\"\n" // before any header: dropped
                             "   [ Alpha ]  \r\n"
                             "\t; indented comment\r\n"
                             "\"\",\"A\",\"\",\"AA\"\n"
                             "\"\",\"B\",\"\",\n" // three quoted fields: ignored
                             "not a rule\n"
                             "\n\n[Beta]\r"
                             "\"\",\"B\",\"\",\"BB\"\n"
                             "[aLPHA]\n"
                             "\"\",\"\",\"\",\"EMPTY\"\n" // no match letters: skipped
                             "\"\",\"C\",\"\",\"CH\"\n"
                             "\"\",\"D\",\"\",\"DD1\""; // last line without a line break
    PhonemeTranslator translator;
    translator.loadRules(text);

    ASSERT_EQ(translator.ruleSetCount(), 2u);
    // Beta was created last and so stands at index 0; reopening Alpha does not move it to the
    // front.
    const RuleSet* beta = translator.ruleSetAt(0);
    const RuleSet* alpha = translator.ruleSetAt(1);
    EXPECT_EQ(beta->name, "Beta");
    EXPECT_EQ(alpha->name, "Alpha");
    // A negative index is taken as 0, while one past the end gives null.
    EXPECT_EQ(translator.ruleSetAt(-3), beta);
    EXPECT_EQ(translator.ruleSetAt(2), nullptr);
    EXPECT_EQ(translator.currentRuleSet(), beta);
    ASSERT_EQ(beta->rules.size(), 1u);
    // A, C and D are left: the B line has only three quoted fields and the "EMPTY" line nothing to
    // match.
    ASSERT_EQ(alpha->rules.size(), 3u);
    EXPECT_EQ(alpha->rules[0].output, "AA");
    EXPECT_EQ(alpha->rules[1].output, "CH");
    EXPECT_EQ(alpha->rules[2].output, "DD1");

    // Beta only knows B, and letters without a fitting rule add nothing.
    EXPECT_STREQ(translator.textToPhonemes("ABCD"), "BB ");
    // A failed selection leaves the current set in place.
    EXPECT_EQ(translator.selectRuleSet(2), nullptr);
    EXPECT_EQ(translator.currentRuleSet(), beta);
    EXPECT_EQ(translator.selectRuleSet(1), alpha);
    EXPECT_STREQ(translator.textToPhonemes("ABCD"), "AA CH DD1 ");
}

TEST(PhonemeTranslatorTest, RuleFieldsAreTheQuotedTextsWhateverStandsBetween)
{
    PhonemeTranslator translator;
    // An array and not a pointer, so that sizeof still counts the characters behind the zero byte.
    // A view made from the bare pointer would end there by itself and the check would prove
    // nothing.
    static constexpr char kText[] = "[T]\nx \"#:\" ;, junk \"AB\" ,\"%\",,\"OUT 1\" tail \"\n"
                                    "[U]\0[V]\n";
    translator.loadRules(std::string_view(kText, sizeof kText - 1));
    ASSERT_EQ(translator.ruleSetCount(), 2u); // the zero byte ends the text
    // U was created after T, so T has moved to index 1. The single quote at the end of its line
    // opens no further field.
    const Rule& rule = translator.ruleSetAt(1)->rules.at(0);
    EXPECT_EQ(rule.left, "#:");
    EXPECT_EQ(rule.match, "AB");
    EXPECT_EQ(rule.right, "%");
    EXPECT_EQ(rule.output, "OUT 1");
}

TEST(PhonemeTranslatorTest, KeepsTheFirst4096RulesOfASet)
{
    std::string text = "[Big]\n";
    for (int i = 1; i <= 4100; ++i)
        text += "\"\",\"A\",\"\",\"R" + std::to_string(i) + "\"\n";
    // Names the same set in another case. The set is already full, so this rule is dropped like
    // R4097 to R4100.
    text += "[big]\n\"\",\"B\",\"\",\"LATE\"\n";
    PhonemeTranslator translator;
    translator.loadRules(text);
    const RuleSet* set = translator.ruleSetAt(0);
    ASSERT_EQ(set->rules.size(), PhonemeTranslator::kMaxRulesPerSet);
    EXPECT_EQ(set->rules.back().output, "R4096");
}

TEST(PhonemeTranslatorTest, LoadingAgainReplacesTheSets)
{
    PhonemeTranslator translator;
    translator.loadRules("[One]\n[Two]\n");
    translator.loadRules("[Three]\n");
    ASSERT_EQ(translator.ruleSetCount(), 1u);
    EXPECT_EQ(translator.ruleSetAt(0)->name, "Three");
    translator.clearRules();
    EXPECT_EQ(translator.ruleSetAt(0), nullptr);
    EXPECT_EQ(translator.currentRuleSet(), nullptr);
}

TEST(PhonemeTranslatorTest, LoadsARulesFileAndReportsOneThatCannotBeRead)
{
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kv5-speech-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // Binary mode writes the line ends just as given. The stream is closed at the end of this
        // block, before the translator opens the file.
        std::ofstream out(dir / "TTSRules.txt", std::ios::binary);
        out << "[English]\r\n\"\",\"A\",\"\",\"AE\"\r\n";
    }
    PhonemeTranslator translator;
    EXPECT_TRUE(translator.loadRulesFile((dir / "TTSRules.txt").string()).ok);
    EXPECT_STREQ(translator.textToPhonemes("A"), "AE ");

    FileResult missing = translator.loadRulesFile((dir / "none.txt").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());
    // A failed load also drops the rules loaded before; "English" is gone.
    EXPECT_EQ(translator.ruleSetAt(0), nullptr);
    fs::remove_all(dir);
}

struct ContextCase
{
    const char* left;
    const char* right;
    const char* word; // the rule matches the letter B
    bool fits;
};

// GoogleTest finds this overload by the argument type and uses it to show the case when a test
// fails.
void PrintTo(const ContextCase& c, std::ostream* out)
{
    *out << "[" << c.left << "]B[" << c.right << "] in " << c.word;
}

class ContextSymbolTest : public ::testing::TestWithParam<ContextCase>
{
};

TEST_P(ContextSymbolTest, RuleFitsOnlyWhereItsContextsDo)
{
    const ContextCase& c = GetParam();
    PhonemeTranslator translator;
    // With this single rule the other letters of the word give nothing, so the output is either
    // "OK " or empty.
    translator.loadRules(oneRule(c.left, "B", c.right, "OK"));
    EXPECT_STREQ(translator.textToPhonemes(c.word), c.fits ? "OK " : "")
        << "left '" << c.left << "' right '" << c.right << "' word " << c.word;
}

// Contexts are read outward from the B, the left one from right to left. Symbols take as much as
// they can and give nothing back: in "BST" the ":" of ":^" takes S and T, which leaves no
// consonant for "^", and in "AEB" one "#" takes both vowels, so "##" fails. In "BEL" the "%" takes
// only the E, as no Y follows to make it ELY, so "%L" fits. Y counts both as a consonant and as a
// front vowel. A word has just one blank before it, so two blanks never fit.
INSTANTIATE_TEST_SUITE_P(
    Symbols, ContextSymbolTest,
    ::testing::Values(
        // letters, apostrophe and blank stand for themselves; the blanks around a word too
        ContextCase{"XA", "", "XAB", true}, ContextCase{"XA", "", "YAB", false},
        ContextCase{"", "OX", "BOX", true}, ContextCase{"", "OX", "BOY", false},
        ContextCase{"'", "", "I'B", true}, ContextCase{" ", "", "BA", true},
        ContextCase{" ", "", "AB", false}, ContextCase{"", " ", "AB", true},
        ContextCase{"", " ", "BA", false}, ContextCase{"  ", "", "BA", false},
        // # one or more vowels
        ContextCase{"X#", "", "XAEB", true}, ContextCase{"#", "", "XB", false},
        ContextCase{"", "#T", "BAIT", true}, ContextCase{"", "#", "BT", false},
        // : zero or more consonants
        ContextCase{"E:", "", "ESTB", true}, ContextCase{"E:", "", "EB", true},
        ContextCase{"E:", "", "OSTB", false}, ContextCase{"", ":E", "BSTE", true},
        ContextCase{"", ":E", "BOE", false}, ContextCase{"E:::", "", "ESTB", true},
        ContextCase{"", "::::E", "BSTE", true}, ContextCase{"", ":^", "BST", false},
        ContextCase{"##", "", "AEB", false}, ContextCase{"", "#:#", "BAXTE", true},
        // ^ exactly one consonant
        ContextCase{" ^", "", "TB", true}, ContextCase{" ^", "", "STB", false},
        ContextCase{"", "^", "BT", true}, ContextCase{"", "^", "BY", true},
        ContextCase{"", "^", "BE", false}, ContextCase{"", "^", "B", false},
        // . one voiced consonant
        ContextCase{".", "", "DB", true}, ContextCase{".", "", "TB", false},
        ContextCase{"", ".", "BZ", true}, ContextCase{"", ".", "BS", false},
        // + one front vowel
        ContextCase{"+", "", "YB", true}, ContextCase{"+", "", "OB", false},
        ContextCase{"", "+", "BI", true}, ContextCase{"", "+", "BU", false},
        // % suffixes: E, ELY, ER, ES, ED, ING, and how much each takes
        ContextCase{"", "% ", "BE", true}, ContextCase{"", "% ", "BELY", true},
        ContextCase{"", "%L", "BEL", true}, ContextCase{"", "% ", "BER", true},
        ContextCase{"", "% ", "BES", true}, ContextCase{"", "% ", "BED", true},
        ContextCase{"", "% ", "BING", true}, ContextCase{"", "%", "BIN", false},
        ContextCase{"", "% ", "BEX", false}, ContextCase{"", "%", "BA", false}));

TEST(PhonemeTranslatorTest, UnknownContextSymbolsAreToldOnceARuleWhenLoaded)
{
    PhonemeTranslator translator;
    // Capturing starts before the load, so that output from loading and from translating would
    // both be seen.
    testing::internal::CaptureStderr();
    translator.loadRules("[T]\n\"*\",\"A\",\"\",\"L\"\n\"%\",\"A\",\"\",\"P\"\n"
                         "\"\",\"A\",\"1\",\"R\"\n\"\",\"A\",\"\",\"OK\"\n");
    // A long text tries the bad rules at every letter; they are told about once, not each time.
    const std::string phonemes = translator.textToPhonemes(std::string(500, 'A'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Only the fourth rule can fit; the three with unknown symbols are passed over.
    EXPECT_EQ(phonemes.substr(0, 6), "OK OK ");
    // The problems are listed in the order of the rules. "%" is known in a right context only, so
    // on the left it counts as unknown.
    EXPECT_EQ(translator.ruleProblems(),
              (std::vector<std::string>{"Bad char in left rule: '*'", "Bad char in left rule: '%'",
                                        "Bad char in right rule:'1'"}));
    translator.loadRules("[T]\n\"\",\"A\",\"\",\"OK\"\n");
    // Each load starts a new list of problems.
    EXPECT_TRUE(translator.ruleProblems().empty());
}

TEST(PhonemeTranslatorTest, ContextsLongerThanAnyWordNeverFit)
{
    PhonemeTranslator translator;
    // 1021 letters are the most that are handled as one word.
    const std::string word(1021, 'A');
    // Every other A is taken by a rule that says nothing.
    translator.loadRules(oneRule(std::string(1020, 'A'), "A", "", "LONG") +
                         "\"\",\"A\",\"\",\"\"\n");
    // The longest left context a word can give: 1020 letters before its last.
    EXPECT_STREQ(translator.textToPhonemes(word), "LONG ");
    // 1024 letters are more than can stand before the A in one word, so the rule is marked as not
    // usable and the silent rule takes each letter.
    translator.loadRules(oneRule(std::string(1024, 'A'), "A", "", "LONG") +
                         "\"\",\"A\",\"\",\"\"\n");
    EXPECT_STREQ(translator.textToPhonemes(word), "");
    EXPECT_FALSE(translator.ruleSetAt(0)->rules[0].usable);
}

TEST(PhonemeTranslatorTest, TranslationEndsAtItsWorkLimitAndTellsWhere)
{
    // Every rule is tried at every B and fails only at its last symbol.
    std::string rules = "[Slow]\n";
    // Two places are kept free for the rules below, which would be dropped if the set were already
    // full.
    for (size_t i = 0; i < PhonemeTranslator::kMaxRulesPerSet - 2; ++i)
        rules += "\"#:\",\"B\",\":#\",\"NO\"\n";
    rules += "\"\",\"B\",\"\",\"BB1\"\n\"\",\" \",\"\",\"PA1\"\n";
    PhonemeTranslator translator;
    translator.loadRules(rules);

    // The blank between the words is heard twice, once as the end of the first word and once as
    // the start of the second, hence two PA1 in the middle.
    EXPECT_STREQ(translator.textToPhonemes("BB BB"), "BB1 BB1 PA1 PA1 BB1 BB1 PA1 ");
    EXPECT_EQ(translator.lastTranslationEnd(), TranslationEnd::Complete);
    EXPECT_EQ(translator.lastTranslatedLength(), 5u);

    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "BBBBBBBBB ";
    // 400 times nine B and a blank. Each B has to pass all the rules that fail before it reaches
    // its own, which uses up the allowed work long before the end.
    const std::string phonemes = translator.textToPhonemes(text);
    EXPECT_EQ(translator.lastTranslationEnd(), TranslationEnd::WorkLimit);
    EXPECT_LE(translator.lastTranslationWork(), PhonemeTranslator::kMaxTranslationWork);
    // Read up to the blank that starts the word it stopped in; the words before it are spoken
    // whole, nine BB1 each.
    const size_t read = translator.lastTranslatedLength();
    EXPECT_EQ(text[read], ' ');
    // The first word ends at index 9, later ones every 10 characters. A stop in the second word
    // gives read = 9 and so (9 + 1) / 10 = 1 whole word.
    const size_t words = (read + 1) / 10;
    EXPECT_GT(words, 0u);
    EXPECT_LT(words, 400u);
    EXPECT_GE(count(phonemes, "BB1"), words * 9);
    // The word it stopped in may have left some BB1 behind, but fewer than nine.
    EXPECT_LT(count(phonemes, "BB1"), (words + 1) * 9);
}

struct ReaderCase
{
    const char* text;
    const char* phonemes;
};

void PrintTo(const ReaderCase& c, std::ostream* out)
{
    *out << c.text;
}

class WordReaderTest : public ::testing::TestWithParam<ReaderCase>
{
};

TEST_P(WordReaderTest, SplitsTextIntoWords)
{
    PhonemeTranslator translator;
    // The marks in the output show where the reader began and ended its words.
    translator.loadRules(wordMarkingRules());
    EXPECT_STREQ(translator.textToPhonemes(GetParam().text), GetParam().phonemes);
}

// A hyphen between two letters only splits the word and is not spoken. Next to a digit or at the
// end of the text it becomes a word of its own, with its own closing blank. An apostrophe stays
// inside its word. A blank belongs to the word after it, so "A B" is read as "A" and " B", and
// small letters are read as capitals.
INSTANTIATE_TEST_SUITE_P(
    Words, WordReaderTest,
    ::testing::Values(ReaderCase{"WELL-KNOWN", "[W E L L ] [K N O W N ] "},
                      ReaderCase{"A-1", "[A ] - ] 1 ] "}, ReaderCase{"IT'S", "[I T ' S ] "},
                      ReaderCase{"A B", "[A ] _ [B ] "}, ReaderCase{"ab-", "[A B ] - ] "},
                      ReaderCase{"", ""}));

TEST(PhonemeTranslatorTest, WordsLongerThan1021CharactersAreTranslatedInPieces)
{
    PhonemeTranslator translator;
    translator.loadRules(wordMarkingRules());
    std::string phonemes = translator.textToPhonemes(std::string(1021, 'A'));
    EXPECT_EQ(count(phonemes, "["), 1u);
    phonemes = translator.textToPhonemes(std::string(1021 + 5, 'A'));
    // The pieces have 1021 and 5 letters. Each is treated as a full word with blanks around it, so
    // a second "[" and "]" appear although the text has no break there.
    EXPECT_EQ(count(phonemes, "["), 2u);
    EXPECT_EQ(count(phonemes, "]"), 2u);
    EXPECT_EQ(count(phonemes, "A"), 1026u);
    EXPECT_TRUE(phonemes.ends_with("] [A A A A A ] "));
}

TEST(PhonemeTranslatorTest, OutputsStartingWithWhiteSpaceBecomePA2)
{
    PhonemeTranslator translator;
    translator.loadRules("[T]\n\"\",\"A\",\"\",\" \"\n\"\",\"B\",\"\",\"\tX\"\n"
                         "\"\",\"C\",\"\",\"\"\n\"\",\"D\",\"\",\"DD1 PA1\"\n");
    // The X after the tab is lost, since PA2 replaces the whole output. The empty output of C adds
    // nothing, not even a blank, and the blank inside the output of D is kept.
    EXPECT_STREQ(translator.textToPhonemes("ABCD"), "PA2 PA2 DD1 PA1 ");
}

TEST(PhonemeTranslatorTest, PhonemeTextStopsBeforeAnOutputThatWouldNotFit)
{
    PhonemeTranslator translator;
    // 99 letters and the blank put after each output make 100 characters for every A.
    translator.loadRules(oneRule("", "A", "", std::string(99, 'X')));
    std::string phonemes = translator.textToPhonemes(std::string(60, 'A'));
    EXPECT_EQ(phonemes.size(), 40u * 100u); // 41 outputs would need 4100 characters
    EXPECT_TRUE(phonemes.ends_with("X "));
    EXPECT_EQ(translator.lastTranslationEnd(), TranslationEnd::OutputFull);
    // The length counts finished words only, so it stays 0 although 40 letters already have their
    // output in the text.
    EXPECT_EQ(translator.lastTranslatedLength(), 0u); // the one word was not done
}

struct CodesCase
{
    const char* phonemes;
    bool hexadecimal;
    const char* codes;
};

void PrintTo(const CodesCase& c, std::ostream* out)
{
    *out << c.phonemes << (c.hexadecimal ? " hex" : " dec");
}

class PhonemesToCodesTest : public ::testing::TestWithParam<CodesCase>
{
};

TEST_P(PhonemesToCodesTest, FindsAllophoneNamesAnywhere)
{
    PhonemeTranslator translator; // needs no rules
    EXPECT_STREQ(translator.phonemesToCodes(GetParam().phonemes, GetParam().hexadecimal),
                 GetParam().codes);
}

// Names need no blanks between them, and letters that form no name are skipped, such as the
// incomplete "PA" at the end of "PA1PA". Hexadecimal codes have two digits, decimal ones no
// leading zeros: 07 and 7. Names are found in capitals only, so "hh1 eh" gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Codes, PhonemesToCodesTest,
    ::testing::Values(CodesCase{"HH1EH", true, "1B 07"}, CodesCase{"HH1EH", false, "27 7"},
                      CodesCase{"PA1PA", true, "00"}, CodesCase{"  \t PA5 OY  ", true, "04 05"},
                      CodesCase{"QQ BB2 XYZ YR", true, "3F 3C"},
                      CodesCase{"BB2 YR", false, "63 60"}, CodesCase{"hh1 eh", true, ""},
                      CodesCase{"", true, ""}, CodesCase{"H", true, ""}));

TEST(PhonemeTranslatorTest, CodeTextKeepsTheRoomRule)
{
    PhonemeTranslator translator;
    std::string names;
    for (int i = 0; i < 2000; ++i)
        names += "PA1 ";
    std::string codes = translator.phonemesToCodes(names, true);
    // "00" and 1364 times " 00" leave room for one more blank but not for its code.
    EXPECT_EQ(codes.size(), 4095u);
    // The first code and 1364 more make 1365 of the 2000 asked for; in characters that is 2 + 1364
    // * 3 = 4094, and the last blank makes 4095.
    EXPECT_EQ(count(codes, "00"), 1365u);
    EXPECT_TRUE(codes.ends_with("00 "));
    EXPECT_TRUE(translator.lastCodesWereCut());
    // The flag tells about the latest call only, so a short text clears it.
    translator.phonemesToCodes("PA1", true);
    EXPECT_FALSE(translator.lastCodesWereCut());
}
