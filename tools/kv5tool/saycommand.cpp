// say: English text to the allophone names and codes of the speech firmware.
#include "commands.h"

#include "resources/shippedrules.h"
#include "speech/phonemetranslator.h"

#include <cctype>
#include <vector>

namespace {

constexpr std::string_view kSayHelp = R"(Usage: kv5tool say TEXT... [--rules FILE] [--set NAME] [--codes] [--decimal]
Turns English text into the allophone names of the speech chip by letter-to-sound
rules, and the names into the codes that the speech firmware (types 4, 5) plays.
Prints the names on the first line and the codes on the second. The names stop
at 4095 characters, as on the speech page; a text cut there (or one the rules
take too long for) is said on standard error and ends with exit code 1.

  TEXT...           the words to speak (several arguments are joined by blanks;
                    put -- before a text that begins with a dash)
  --rules FILE      a rules file of your own (default: the rules built in;
                    - reads it from standard input)
  --set NAME        the rule set (language) to use (default: the file's first)
  --codes           print the codes only
  --decimal         codes in decimal (default: two hexadecimal digits)

Examples: kv5tool say hello world
          kv5tool say --codes --rules ~/TTSRules.txt --set English "good morning"
)";

// The two options marked false are only asked for with has(); the other two are read with value().
constexpr OptionSpec kSayOptions[] = {
    {"--rules"}, {"--set"}, {"--codes", false}, {"--decimal", false}};

// Ignores case, so --set english finds a set named English. The casts keep toupper defined for
// bytes above 127, which can be negative as plain char.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Builds the list for the message about an unknown --set, with ", " between names and "none" when
// there are no sets.
std::string setNames(const PhonemeTranslator& translator)
{
    std::string names;
    for (size_t i = 0; i < translator.ruleSetCount(); ++i)
        names += (names.empty() ? "" : ", ") + std::string(translator.ruleSetAt(static_cast<int>(i))->name);
    return names.empty() ? "none" : names;
}

} // namespace

// Settles options, text, rules and rule set in that order before it translates, so a wrong call
// prints no names or codes. Mistakes in the call return through usageError; unreadable rules and
// cut results return through inputError.
int runSay(std::span<const std::string> args, CommandContext& context)
{
    ParsedArgs parsed;
    std::string error;
    if (!parseArgs(args, kSayOptions, parsed, error))
        return context.usageError(error);
    if (parsed.help) {
        context.out() << kSayHelp;
        return kExitOk;
    }
    if (parsed.positional.empty())
        return context.usageError("no text given");
    std::string text;
    for (const std::string& word : parsed.positional)
        text += (text.empty() ? "" : " ") + word;

    PhonemeTranslator translator;
    if (auto rules = parsed.value("--rules")) {
        std::vector<uint8_t> bytes;
        // Asks for one byte more than the limit, so a file of exactly the limit passes while a
        // longer one shows up as too large instead of being cut unnoticed.
        FileResult read =
            context.readInput(*rules, PhonemeTranslator::kMaxRulesFileBytes + 1, bytes);
        if (!read.ok)
            return context.inputError("cannot read " + *rules + ": " + read.error);
        if (bytes.size() > PhonemeTranslator::kMaxRulesFileBytes)
            return context.inputError("cannot read " + *rules + ": The file is larger than 4 MiB");
        translator.loadRules(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // Told once for each rule here, not at every letter it is tried on.
        for (const std::string& problem : translator.ruleProblems())
            context.err() << problem << "\n";
        // Problems in single rules are only printed and the run goes on; having no set at all ends
        // it.
        if (translator.ruleSetCount() == 0)
            return context.inputError(*rules + ": no rule sets (a set begins with a line [Name])");
    } else {
        translator.loadRules(shippedRulesText());
    }
    if (auto name = parsed.value("--set")) {
        bool found = false;
        // Stops at the first match, so of two names that differ only in case the earlier set is
        // taken.
        for (size_t i = 0; i < translator.ruleSetCount() && !found; ++i) {
            const RuleSet* set = translator.ruleSetAt(static_cast<int>(i));
            if (set != nullptr && sameName(set->name, *name)) {
                (void)translator.selectRuleSet(static_cast<int>(i));
                found = true;
            }
        }
        if (!found)
            return context.usageError("no rule set named '" + *name + "'; the rules have: "
                                      + setNames(translator));
    }

    const std::string phonemes = translator.textToPhonemes(text);
    // This and the length describe the textToPhonemes call just made; they are kept for the
    // messages after the output.
    const TranslationEnd end = translator.lastTranslationEnd();
    const size_t translated = translator.lastTranslatedLength();
    // The codes are made from an upper-case copy, so the printed names keep the case that the
    // rules gave them.
    std::string upper = phonemes;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string codes = translator.phonemesToCodes(upper, !parsed.has("--decimal"));

    // Only the printed names lose their trailing blanks; the codes were made from the untrimmed
    // string.
    std::string names = phonemes;
    while (!names.empty() && names.back() == ' ')
        names.pop_back();
    if (!parsed.has("--codes"))
        context.out() << names << "\n";
    context.out() << codes << "\n";

    // Counts bytes of the joined text, including the blanks put between arguments: hello and world
    // given as two words make 11.
    const std::string done = std::to_string(translated) + " of " + std::to_string(text.size());
    // Names and codes are already on standard output here, so a cut run still delivers its partial
    // result along with the error.
    switch (end) {
    case TranslationEnd::Complete:
        break;
    case TranslationEnd::OutputFull:
        return context.inputError("the names are cut at 4095 characters: only the first " + done
                                  + " characters of the text are spoken");
    case TranslationEnd::WorkLimit:
        return context.inputError("the rules take too long for this text: only the first " + done
                                  + " characters of the text were translated");
    }
    // Reached only when the whole text was translated, so if the names were cut as well, only
    // their message appears.
    if (translator.lastCodesWereCut())
        return context.inputError("the codes are cut at 4095 characters");
    return kExitOk;
}
