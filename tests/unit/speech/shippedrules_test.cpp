// The rules text that ships with the editor, as the speech page loads it.
#include "speech/phonemetranslator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads the whole file byte for byte. If the file cannot be opened, nothing is copied and the
// result is empty, which SetUp turns into a failure.
std::string shippedRulesText()
{
    // Binary mode hands over the line ends exactly as they are stored, so a carriage return can
    // reach both the translator and the line count below.
    std::ifstream in(KV5_TTS_RULES_PATH, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at runs of white space, so blanks at either end give no empty word: "HH1 EH LL OW PA3 "
// gives five words, and an empty text gives none.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    // The extraction is itself the loop condition, so the loop ends before a failed read could add
    // an empty last word.
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

// The whole name must match, case included; a name that is merely the start of a listed one does
// not count.
bool isAllophoneName(const std::string& name)
{
    return std::find(kAllophoneNames.begin(), kAllophoneNames.end(), name) !=
           kAllophoneNames.end();
}

// The test framework builds a new fixture for every test, so each one, and each row of the word
// table, starts with a translator that has just loaded the rules.
class ShippedRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mText = shippedRulesText();
        // A failed assertion here leaves SetUp and keeps the test body from running. The bodies
        // use set 0 without asking whether it exists, so they must not start without a text. The
        // path is printed because a wrong path looks the same as an empty file.
        ASSERT_FALSE(mText.empty()) << KV5_TTS_RULES_PATH;
        mTranslator.loadRules(mText);
    }
    // Kept beside the translator so that a test can count the lines itself and compare that with
    // what the translator made of them.
    std::string mText;
    PhonemeTranslator mTranslator;
};

} // namespace

// Counts headers and rules by first character alone, independently of the translator, and then
// compares the totals. A line that the translator passes over makes its total fall short of the
// count made here.
TEST_F(ShippedRulesTest, EveryLineIsACommentAHeaderOrARule)
{
    size_t headers = 0;
    size_t ruleLines = 0;
    std::istringstream lines(mText);
    for (std::string line; std::getline(lines, line);) {
        // For a blank line the search finds nothing and returns npos, so this erases the whole
        // line. The next search then also returns npos, and adding 1 wraps it to 0, which is a
        // valid position in an empty string.
        line.erase(0, line.find_first_not_of(" \t\r"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (line.empty() || line[0] == ';')
            continue;
        // Whatever is neither blank, comment nor header counts as a rule. A stray line of plain
        // words therefore raises ruleLines by one, and the test fails unless the translator has a
        // rule for it.
        if (line[0] == '[')
            ++headers;
        else
            ++ruleLines;
    }
    // The number of sets has to agree before the sets are walked; otherwise the comparison of the
    // rule totals would mean little.
    ASSERT_EQ(mTranslator.ruleSetCount(), headers);
    EXPECT_EQ(mTranslator.ruleSetAt(0)->name, "English");
    size_t rules = 0;
    // Adds up the rules of all sets, because ruleLines was counted across the whole text and not
    // per header.
    for (size_t i = 0; i < mTranslator.ruleSetCount(); ++i)
        rules += mTranslator.ruleSetAt(static_cast<int>(i))->rules.size();
    EXPECT_EQ(rules, ruleLines);
}

// Looks at set 0, the one the test above expects to be English. A rule with an empty output
// passes, since it splits into no words: a silent letter is allowed, a misspelt name is not.
TEST_F(ShippedRulesTest, EveryOutputIsAllophoneNames)
{
    const RuleSet* set = mTranslator.ruleSetAt(0);
    for (const Rule& rule : set->rules) {
        for (const std::string& name : words(std::string(rule.output)))
            EXPECT_TRUE(isAllophoneName(name)) << name << " in the rule for " << rule.match;
    }
}

TEST_F(ShippedRulesTest, EveryLetterDigitAndPunctuationMarkIsSpoken)
{
    // Collects what the translations below write to the error stream, until GetCapturedStderr ends
    // the capture. The checks in between are EXPECT and not ASSERT, so a failed one does not leave
    // the test with the capture still open.
    testing::internal::CaptureStderr();
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        const std::string phonemes = mTranslator.textToPhonemes(std::string(1, c));
        // The expected texts in the word table all end in "PA3 ", so a result of just that means
        // the character added no sound of its own.
        EXPECT_NE(phonemes, "PA3 ") << c;
    }
    for (char c : std::string(".,;:!?")) {
        // The mark follows a letter, as it would in a sentence. In the word table the comma of
        // "Hello, world!" gives PA4 and the exclamation mark PA5; here either pause will do for
        // any of the six marks.
        const std::string phonemes = mTranslator.textToPhonemes(std::string("A") + c);
        EXPECT_TRUE(phonemes.find("PA4") != std::string::npos ||
                    phonemes.find("PA5") != std::string::npos)
            << c;
    }
    // The result is dropped on purpose: this sentence is run for its messages only. It puts
    // letters, digits, an apostrophe, a hyphen and an ampersand next to each other, so rules are
    // tried with neighbours that the single characters above do not have.
    mTranslator.textToPhonemes("The quick brown fox jumps over the lazy dog; isn't it? "
                               "Well-known voices sing 1234567890 times & more!");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // no unknown context symbol
}

struct SpokenWord
{
    const char* text;
    // Compared as a whole, so the closing pause and the blank after it belong to the expected
    // text.
    const char* phonemes;
};

// Found by the test framework through the type's namespace, so it has to stay beside SpokenWord.
// Without it a failing row would not be named simply by its word.
void PrintTo(const SpokenWord& word, std::ostream* out)
{
    *out << word.text;
}

// Adds only the parameter interface, because ShippedRulesTest already brings in ::testing::Test.
// TestWithParam would bring in a second copy of that base and make its members ambiguous.
class ShippedWordTest : public ShippedRulesTest, public ::testing::WithParamInterface<SpokenWord>
{
};

TEST_P(ShippedWordTest, TranslatesToTheExpectedAllophones)
{
    const std::string phonemes = mTranslator.textToPhonemes(GetParam().text);
    EXPECT_EQ(phonemes, GetParam().phonemes);
    // Every name the rules give has a code.
    const std::string codes = mTranslator.phonemesToCodes(phonemes, true);
    // Compares counts, not values: the five names of "hello" must give five codes.
    EXPECT_EQ(words(codes).size(), words(phonemes).size()) << codes;
}

// Each row becomes a test of its own, numbered by its place, so a row put in the middle shifts the
// numbers of those after it. Numbers are read digit by digit: "42" expects "FF OR PA3 " followed
// by "TT2 UW2 PA3 ", exactly the rows for "four" and "two" joined. Many rows guard neighbours
// against each other, such as "river" with IH and "driver" with AY, so a changed rule should be
// judged by the whole table.
INSTANTIATE_TEST_SUITE_P(
    CommonWords, ShippedWordTest,
    ::testing::Values(
        SpokenWord{"hello", "HH1 EH LL OW PA3 "},
        SpokenWord{"world", "WW ER2 LL PA1 DD1 PA3 "},
        SpokenWord{"speech", "SS PA3 PP IY PA3 CH PA3 "},
        SpokenWord{"the", "DH1 AX PA3 "},
        SpokenWord{"synthesizer", "SS IH NN1 TH EH SS AY ZZ ER1 PA3 "},
        SpokenWord{"Hello, world!", "HH1 EH LL OW PA3 PA4 PA3 WW ER2 LL PA1 DD1 PA3 PA5 PA3 "},
        SpokenWord{"one", "WW AX NN1 PA3 "}, SpokenWord{"two", "TT2 UW2 PA3 "},
        SpokenWord{"three", "TH RR2 IY PA3 "}, SpokenWord{"42", "FF OR PA3 TT2 UW2 PA3 "},
        SpokenWord{"cat", "KK1 AE PA3 TT1 PA3 "}, SpokenWord{"dog", "DD2 AA PA1 GG3 PA3 "},
        SpokenWord{"house", "HH2 AW SS PA3 "}, SpokenWord{"water", "WW AA PA3 TT2 ER1 PA3 "},
        SpokenWord{"good", "GG2 UH PA1 DD1 PA3 "}, SpokenWord{"night", "NN2 AY PA3 TT1 PA3 "},
        SpokenWord{"time", "TT2 AY MM PA3 "}, SpokenWord{"make", "MM EY PA3 KK2 PA3 "},
        SpokenWord{"she", "SH IY PA3 "}, SpokenWord{"you", "YY1 UW2 PA3 "},
        SpokenWord{"have", "HH1 AE VV PA3 "}, SpokenWord{"this", "DH1 IH SS PA3 "},
        SpokenWord{"with", "WW IH TH PA3 "}, SpokenWord{"what", "WH AA PA3 TT1 PA3 "},
        SpokenWord{"which", "WH IH PA3 CH PA3 "}, SpokenWord{"said", "SS EH PA1 DD1 PA3 "},
        SpokenWord{"how", "HH2 AW PA3 "}, SpokenWord{"about", "AX PA1 BB2 AW PA3 TT1 PA3 "},
        SpokenWord{"many", "MM EH NN1 IY PA3 "}, SpokenWord{"some", "SS AX MM PA3 "},
        SpokenWord{"would", "WW UH PA1 DD1 PA3 "}, SpokenWord{"people", "PP IY PA3 PP EL PA3 "},
        SpokenWord{"number", "NN2 AX MM PA1 BB2 ER1 PA3 "},
        SpokenWord{"first", "FF ER2 SS PA3 TT1 PA3 "}, SpokenWord{"come", "KK3 AX MM PA3 "},
        SpokenWord{"little", "LL IH PA3 TT2 EL PA3 "},
        SpokenWord{"played", "PP LL EY PA1 DD1 PA3 "},
        SpokenWord{"wanted", "WW AA NN1 PA3 TT2 IH PA1 DD1 PA3 "},
        SpokenWord{"looked", "LL UH PA3 KK2 PA3 TT1 PA3 "},
        SpokenWord{"names", "NN2 EY MM ZZ PA3 "},
        SpokenWord{"music", "MM YY2 UW2 ZZ IH PA3 KK2 PA3 "},
        SpokenWord{"nation", "NN2 EY SH AX NN1 PA3 "},
        SpokenWord{"question", "KK3 WW EH SS CH AX NN1 PA3 "},
        SpokenWord{"knight", "NN2 AY PA3 TT1 PA3 "}, SpokenWord{"phone", "FF OW NN1 PA3 "},
        SpokenWord{"it's", "IH PA3 TT2 SS PA3 "}, SpokenWord{"don't", "DD2 OW NN1 PA3 TT1 PA3 "},
        SpokenWord{"love", "LL AX VV PA3 "}, SpokenWord{"very", "VV EH RR2 IY PA3 "},
        SpokenWord{"beautiful", "BB2 YY2 UW2 PA3 TT2 IH FF UH LL PA3 "},
        SpokenWord{"well-known", "WW EH LL PA3 NN2 OW NN1 PA3 "},
        // words that came out wrong: a long E before a consonant and -EN or -EL, a long I
        // before a consonant and a front vowel, a lost F, EA, EYE, UY and -YE
        SpokenWord{"seven", "SS EH VV IH NN1 PA3 "},
        SpokenWord{"level", "LL EH VV EL PA3 "},
        SpokenWord{"eleven", "IH LL EH VV IH NN1 PA3 "},
        SpokenWord{"city", "SS IH PA3 TT2 IY PA3 "},
        SpokenWord{"pity", "PP IH PA3 TT2 IY PA3 "},
        SpokenWord{"river", "RR1 IH VV ER1 PA3 "},
        SpokenWord{"laugh", "LL AE FF PA3 "},
        SpokenWord{"health", "HH1 EH LL TH PA3 "},
        SpokenWord{"idea", "AY PA1 DD2 IY AX PA3 "},
        SpokenWord{"eye", "AY PA3 "},
        SpokenWord{"guy", "GG2 AY PA3 "},
        SpokenWord{"goodbye", "GG2 UH PA1 DD1 PA1 BB2 AY PA3 "},
        // numbers
        SpokenWord{"zero", "ZZ YR OW PA3 "},
        SpokenWord{"four", "FF OR PA3 "},
        SpokenWord{"five", "FF AY VV PA3 "},
        SpokenWord{"six", "SS IH PA3 KK2 SS PA3 "},
        SpokenWord{"eight", "EY PA3 TT1 PA3 "},
        SpokenWord{"nine", "NN2 AY NN1 PA3 "},
        SpokenWord{"ten", "TT2 EH NN1 PA3 "},
        SpokenWord{"twelve", "TT2 WW EH LL VV PA3 "},
        SpokenWord{"thirteen", "TH ER2 PA3 TT2 IY NN1 PA3 "},
        SpokenWord{"fourteen", "FF OR PA3 TT2 IY NN1 PA3 "},
        SpokenWord{"fifteen", "FF IH FF PA3 TT2 IY NN1 PA3 "},
        SpokenWord{"sixteen", "SS IH PA3 KK2 SS PA3 TT2 IY NN1 PA3 "},
        SpokenWord{"eighteen", "EY PA3 TT2 IY NN1 PA3 "},
        SpokenWord{"nineteen", "NN2 AY NN1 PA3 TT2 IY NN1 PA3 "},
        SpokenWord{"twenty", "TT2 WW EH NN1 PA3 TT2 IY PA3 "},
        SpokenWord{"thirty", "TH ER2 PA3 TT2 IY PA3 "},
        SpokenWord{"forty", "FF OR PA3 TT2 IY PA3 "},
        SpokenWord{"fifty", "FF IH FF PA3 TT2 IY PA3 "},
        SpokenWord{"sixty", "SS IH PA3 KK2 SS PA3 TT2 IY PA3 "},
        SpokenWord{"hundred", "HH2 AX NN1 PA1 DD2 RR2 IH PA1 DD1 PA3 "},
        SpokenWord{"million", "MM IH LL YY1 AX NN1 PA3 "},
        // words of the same shapes, and the rules next to the mended ones
        SpokenWord{"open", "OW PA3 PP IH NN1 PA3 "},
        SpokenWord{"happen", "HH1 AE PA3 PP IH NN1 PA3 "},
        SpokenWord{"children", "CH IH LL PA1 DD2 RR2 IH NN1 PA3 "},
        SpokenWord{"garden", "GG2 AR PA1 DD2 IH NN1 PA3 "},
        SpokenWord{"kitchen", "KK1 IH PA3 TT2 PA3 CH IH NN1 PA3 "},
        SpokenWord{"taken", "TT2 EY PA3 KK1 IH NN1 PA3 "},
        SpokenWord{"chicken", "CH IH PA3 KK2 IH NN1 PA3 "},
        SpokenWord{"golden", "GG2 OW LL PA1 DD2 IH NN1 PA3 "},
        SpokenWord{"tunnel", "TT2 AX NN1 EL PA3 "},
        SpokenWord{"barrel", "BB2 AE RR2 EL PA3 "},
        SpokenWord{"vessel", "VV EH SS EL PA3 "},
        SpokenWord{"cancel", "KK1 AE NN1 SS EL PA3 "},
        SpokenWord{"finish", "FF IH NN1 IH SH PA3 "},
        SpokenWord{"visit", "VV IH ZZ IH PA3 TT1 PA3 "},
        SpokenWord{"limit", "LL IH MM IH PA3 TT1 PA3 "},
        SpokenWord{"liver", "LL IH VV ER1 PA3 "},
        SpokenWord{"driver", "DD2 RR2 AY VV ER1 PA3 "},
        SpokenWord{"caught", "KK1 AO PA3 TT1 PA3 "},
        SpokenWord{"daughter", "DD2 AO PA3 TT2 ER1 PA3 "},
        SpokenWord{"weather", "WW EH DH2 ER1 PA3 "},
        SpokenWord{"heavy", "HH1 EH VV IY PA3 "},
        SpokenWord{"heart", "HH1 AR PA3 TT1 PA3 "},
        SpokenWord{"buy", "BB2 AY PA3 "},
        SpokenWord{"bye", "BB2 AY PA3 "},
        SpokenWord{"only", "OW NN1 LL IY PA3 "},
        SpokenWord{"want", "WW AA NN1 PA3 TT1 PA3 "},
        SpokenWord{"even", "IY VV IH NN1 PA3 "},
        SpokenWord{"these", "DH1 IY ZZ PA3 "},
        SpokenWord{"meter", "MM IY PA3 TT2 ER1 PA3 "},
        SpokenWord{"scenes", "SS IY NN1 ZZ PA3 "},
        SpokenWord{"table", "TT2 EY PA1 BB2 EL PA3 "},
        SpokenWord{"apple", "AE PA3 PP EL PA3 "},
        SpokenWord{"simple", "SS IH MM PA3 PP EL PA3 "},
        SpokenWord{"bottle", "BB2 AA PA3 TT2 EL PA3 "},
        SpokenWord{"middle", "MM IH PA1 DD2 EL PA3 "},
        SpokenWord{"circle", "SS ER2 PA3 KK2 EL PA3 "},
        // more common words
        SpokenWord{"morning", "MM OR NN1 IH NG PA3 "},
        SpokenWord{"yesterday", "YY1 EH SS PA3 TT2 ER2 PA1 DD2 EY PA3 "},
        SpokenWord{"yellow", "YY1 EH LL OW PA3 "},
        SpokenWord{"green", "GG2 RR2 IY NN1 PA3 "},
        SpokenWord{"voice", "VV OY SS PA3 "},
        SpokenWord{"speak", "SS PA3 PP IY PA3 KK2 PA3 "},
        SpokenWord{"listen", "LL IH SS PA3 TT2 IH NN1 PA3 "},
        SpokenWord{"sound", "SS AW NN1 PA1 DD1 PA3 "},
        SpokenWord{"quiet", "KK3 WW AY EH PA3 TT1 PA3 "},
        SpokenWord{"stop", "SS PA3 TT2 AA PA3 PP PA3 "},
        SpokenWord{"start", "SS PA3 TT2 AR PA3 TT1 PA3 "},
        SpokenWord{"play", "PP LL EY PA3 "},
        SpokenWord{"again", "AX GG2 EH NN1 PA3 "},
        SpokenWord{"key", "KK1 IY PA3 "},
        SpokenWord{"note", "NN2 OW PA3 TT1 PA3 "},
        SpokenWord{"where", "WH XR PA3 "}));
