// Reading the translator's rules: rule files hold sets of rules, each under its name in
// brackets; each rule line holds its texts in double quotes. The contexts are compiled when
// a file is read, and each set is indexed by the first letter its rules match.
#include "speech/phonemetranslator.h"

#include "speech/phonemetext.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

using phonemetext::isBlank;
using phonemetext::isLetter;
using phonemetext::toUpper;
using phonemetext::upToTerminator;

namespace {

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (toUpper(a[i]) != toUpper(b[i]))
            return false;
    }
    return true;
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// A rule line holds its four texts in double quotes, separated by commas; anything between
// the delimiters outside the quotes and after the last quote does not count.
bool parseRule(std::string_view line, Rule& rule)
{
    static constexpr std::string_view kDelimiters = "\"\",\"\",\"\",\"\"";
    std::array<size_t, 8> quotes{};
    size_t quoteCount = 0;
    size_t at = 0;
    for (char delimiter : kDelimiters) {
        size_t found = line.find(delimiter, at);
        if (found == std::string_view::npos)
            return false;
        if (delimiter == '"')
            quotes[quoteCount++] = found;
        at = found + 1;
    }
    auto field = [&](size_t n) {
        return line.substr(quotes[2 * n] + 1, quotes[2 * n + 1] - quotes[2 * n] - 1);
    };
    rule = Rule{};
    rule.left = field(0);
    rule.match = field(1);
    rule.right = field(2);
    rule.output = field(3);
    return true;
}

// Set names are compared without regard to the case of A-Z; a hash of the names keeps loading
// a file of very many sets in time proportional to its size.
struct SetNameHash
{
    size_t operator()(std::string_view name) const
    {
        size_t hash = 14695981039346656037ull;
        for (char c : name)
            hash = (hash ^ static_cast<unsigned char>(toUpper(c))) * 1099511628211ull;
        return hash;
    }
};

struct SetNameEqual
{
    bool operator()(std::string_view a, std::string_view b) const
    {
        return sameNameIgnoringCase(a, b);
    }
};

bool isContextLiteral(char c)
{
    return isLetter(c) || c == '\'' || isBlank(c);
}

// The fewest word characters a context symbol takes; ":" may take none.
size_t fewestTaken(char symbol)
{
    return symbol == ':' ? 0 : 1;
}

// Copies a context into symbols as it is matched, a run of ":" folded into one. Returns false
// with the offending character when the context holds one the scheme does not know; for the
// left context that includes "%", which only a right context knows.
bool compileContext(std::string_view context, bool right, std::string& symbols, size_t& fewest,
                    char& bad)
{
    fewest = 0;
    for (size_t i = 0; i < context.size(); ++i) {
        const char s = context[i];
        const bool known = isContextLiteral(s) || s == '#' || s == ':' || s == '^' || s == '.' ||
                           s == '+' || (right && s == '%');
        if (!known) {
            bad = s;
            return false;
        }
        if (s == ':' && i > 0 && context[i - 1] == ':')
            continue;
        symbols += s;
        fewest += fewestTaken(s);
    }
    return true;
}

} // namespace

void PhonemeTranslator::loadRules(std::string_view text)
{
    // Old sets point into the old copy of the text, so they go with it.
    clearRules();
    mRulesText.assign(upToTerminator(text));
    const std::string_view all = mRulesText;
    // Compiled contexts are never longer than the contexts in the text.
    mSymbols.reserve(all.size());

    std::vector<RuleSet> sets; // in the order the names first appear
    std::unordered_map<std::string_view, size_t, SetNameHash, SetNameEqual> setByName;
    // Room for as many sets as the text may hold headers (within reason), so that the map is
    // not rebuilt again and again as it grows.
    constexpr size_t kMostSetsReserved = size_t{1} << 20;
    setByName.reserve(
        std::min(static_cast<size_t>(std::count(all.begin(), all.end(), '[')), kMostSetsReserved));
    int receiving = -1;
    size_t pos = 0;
    for (;;) {
        for (;;) {
            while (pos < all.size() && isBlank(all[pos]))
                ++pos;
            if (pos >= all.size() || all[pos] != ';')
                break;
            while (pos < all.size() && !isLineEnd(all[pos]))
                ++pos;
        }
        if (pos >= all.size())
            break;
        size_t end = pos;
        while (end < all.size() && !isLineEnd(all[end]))
            ++end;
        std::string_view line = trimBlanks(all.substr(pos, end - pos));
        pos = end;

        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::string_view name = trimBlanks(line.substr(1, line.size() - 2));
            auto [found, added] = setByName.try_emplace(name, sets.size());
            if (added)
                sets.push_back(RuleSet{name, {}});
            receiving = static_cast<int>(found->second);
            continue;
        }
        Rule rule;
        if (!parseRule(line, rule) || receiving < 0)
            continue;
        // A rule that matches no letters would translate the same place for ever.
        if (rule.match.empty())
            continue;
        std::vector<Rule>& rules = sets[static_cast<size_t>(receiving)].rules;
        if (rules.size() >= kMaxRulesPerSet)
            continue;

        // A context symbol the scheme does not know makes the rule fit nowhere; it is told once
        // here rather than at every letter the rule is tried on.
        size_t leftStart = mSymbols.size();
        size_t fewestLeft = 0;
        size_t fewestRight = 0;
        char bad = 0;
        if (!compileContext(rule.left, false, mSymbols, fewestLeft, bad)) {
            mRuleProblems.push_back(std::string("Bad char in left rule: '") + bad + "'");
            rule.usable = false;
        }
        size_t rightStart = mSymbols.size();
        if (rule.usable && !compileContext(rule.right, true, mSymbols, fewestRight, bad)) {
            mRuleProblems.push_back(std::string("Bad char in right rule:'") + bad + "'");
            rule.usable = false;
        }
        const std::string_view symbols = mSymbols;
        rule.leftSymbols = symbols.substr(leftStart, rightStart - leftStart);
        rule.rightSymbols = rule.usable ? symbols.substr(rightStart) : std::string_view();
        // Contexts and match together can never take more than a word holds.
        if (fewestLeft + rule.match.size() + fewestRight > kWordBufferSize)
            rule.usable = false;
        if (!rule.usable) {
            // What the rule put there is of no use; its views go with it.
            mSymbols.resize(leftStart);
            rule.leftSymbols = {};
            rule.rightSymbols = {};
        }
        rule.cost = static_cast<uint32_t>(1 + rule.match.size() + rule.leftSymbols.size() +
                                          rule.rightSymbols.size());
        rules.push_back(rule);
    }

    std::reverse(sets.begin(), sets.end());
    mRuleSets = std::move(sets);
    mCurrent = mRuleSets.empty() ? -1 : 0;
    indexCurrentSet();
}

FileResult PhonemeTranslator::loadRulesFile(const std::string& path)
{
    clearRules();
    std::vector<uint8_t> bytes;
    FileResult result = readFileBytes(path, kMaxRulesFileBytes + 1, bytes);
    if (!result.ok)
        return result;
    if (bytes.size() > kMaxRulesFileBytes)
        return FileResult{false, "The file is larger than 4 MiB"};
    loadRules(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return result;
}

void PhonemeTranslator::clearRules()
{
    mRuleSets.clear();
    mRulesText.clear();
    mSymbols.clear();
    mRuleProblems.clear();
    mCurrent = -1;
    indexCurrentSet();
}

const RuleSet* PhonemeTranslator::ruleSetAt(int position) const
{
    if (mRuleSets.empty())
        return nullptr;
    if (position <= 0)
        return &mRuleSets.front();
    if (static_cast<size_t>(position) >= mRuleSets.size())
        return nullptr;
    return &mRuleSets[static_cast<size_t>(position)];
}

const RuleSet* PhonemeTranslator::selectRuleSet(int position)
{
    const RuleSet* set = ruleSetAt(position);
    if (set != nullptr) {
        const int index = static_cast<int>(set - mRuleSets.data());
        if (index != mCurrent) {
            mCurrent = index;
            indexCurrentSet();
        }
    }
    return set;
}

const RuleSet* PhonemeTranslator::currentRuleSet() const
{
    return mCurrent < 0 ? nullptr : &mRuleSets[static_cast<size_t>(mCurrent)];
}

void PhonemeTranslator::indexCurrentSet()
{
    mByFirstByte.clear();
    mFirstByteStart.fill(0);
    const RuleSet* set = currentRuleSet();
    if (set == nullptr)
        return;
    // A counting sort by first byte keeps each group in set order.
    std::array<uint32_t, 257> next{};
    for (const Rule& rule : set->rules)
        if (rule.usable)
            ++next[static_cast<unsigned char>(rule.match.front()) + 1u];
    for (size_t b = 1; b < next.size(); ++b)
        next[b] += next[b - 1];
    mFirstByteStart = next;
    mByFirstByte.resize(next.back());
    for (size_t i = 0; i < set->rules.size(); ++i) {
        const Rule& rule = set->rules[i];
        if (rule.usable)
            mByFirstByte[next[static_cast<unsigned char>(rule.match.front())]++] =
                static_cast<uint16_t>(i);
    }
}
