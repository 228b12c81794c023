#include "speech/phonemetranslator.h"

#include "ovcore/corestring.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace {

// The longest piece of a word translated at once: the word buffer also holds a leading
// blank, a trailing blank and the terminator.
constexpr size_t kMaxWordCharacters = PhonemeTranslator::kWordBufferSize - 3;

bool isBlank(char c)
{
    auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x01 && byte <= 0x20) || byte >= 0x7F;
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isVowel(char c)
{
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

bool isConsonant(char c)
{
    return c >= 'A' && c <= 'Z' && !isVowel(c);
}

bool isVoicedConsonant(char c)
{
    return c != '\0' && std::strchr("BDVGJLMNRWZ", c) != nullptr;
}

bool isFrontVowel(char c)
{
    return c == 'E' || c == 'I' || c == 'Y';
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char toUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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

std::string_view upToTerminator(std::string_view text)
{
    return text.substr(0, std::min(text.find('\0'), text.size()));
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

PhonemeTranslator::PhonemeTranslator()
{
    // Lookups walk the names in byte order; the table's order is the chip's code order.
    std::array<int, 64> order{};
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [](int a, int b) { return kAllophoneNames[a] < kAllophoneNames[b]; });
    for (size_t i = 0; i < order.size(); ++i) {
        mSortedNames[i] = kAllophoneNames[order[i]];
        mSortedCodes[i] = order[i];
    }
}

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

const char* PhonemeTranslator::textToPhonemes(std::string_view text)
{
    mPhonemeLength = 0;
    mPhonemes[0] = '\0';
    mTranslationEnd = TranslationEnd::Complete;
    mWorkLeft = kMaxTranslationWork;
    text = upToTerminator(text);
    auto charAt = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    auto ended = [&] { return mTranslationEnd != TranslationEnd::Complete; };

    auto translatePiece = [&] {
        mWord[mWordLength++] = ' ';
        mWord[mWordLength] = '\0';
        translateWord();
    };

    size_t pos = 0;
    size_t wordStart = 0;
    char current = charAt(0);
    while (current != '\0' && !ended()) {
        // A word starts with the character that ended the previous one (a blank, a digit,
        // a punctuation mark) and takes up the letters and apostrophes that follow.
        wordStart = pos;
        mWordLength = 0;
        mWord[mWordLength++] = ' ';
        mWord[mWordLength++] = toUpper(current);
        char next = charAt(++pos);
        while (isLetter(next) || next == '\'') {
            if (mWordLength - 1 == kMaxWordCharacters) {
                translatePiece();
                if (ended())
                    break;
                wordStart = pos;
                mWordLength = 1;
            }
            mWord[mWordLength++] = toUpper(next);
            next = charAt(++pos);
        }
        if (ended())
            break;
        translatePiece();
        // A hyphen between letters joins two words: it is dropped.
        if (next == '-' && isLetter(charAt(pos + 1)))
            next = charAt(++pos);
        current = next;
    }
    mTranslatedLength = ended() ? wordStart : text.size();
    return mPhonemes.data();
}

void PhonemeTranslator::measureWord()
{
    mVowelsBefore[0] = 0;
    mConsonantsBefore[0] = 0;
    for (size_t i = 1; i <= mWordLength; ++i) {
        const char c = mWord[i - 1];
        mVowelsBefore[i] = isVowel(c) ? static_cast<uint16_t>(mVowelsBefore[i - 1] + 1) : 0;
        mConsonantsBefore[i] =
            isConsonant(c) ? static_cast<uint16_t>(mConsonantsBefore[i - 1] + 1) : 0;
    }
    // The terminator after the word is neither.
    mVowelsFrom[mWordLength] = 0;
    mConsonantsFrom[mWordLength] = 0;
    for (size_t i = mWordLength; i-- > 0;) {
        const char c = mWord[i];
        mVowelsFrom[i] = isVowel(c) ? static_cast<uint16_t>(mVowelsFrom[i + 1] + 1) : 0;
        mConsonantsFrom[i] = isConsonant(c) ? static_cast<uint16_t>(mConsonantsFrom[i + 1] + 1) : 0;
    }
}

void PhonemeTranslator::translateWord()
{
    if (currentRuleSet() == nullptr)
        return;
    const std::vector<Rule>& rules = currentRuleSet()->rules;
    measureWord();
    size_t position = 1;
    while (position < mWordLength) {
        const auto first = static_cast<unsigned char>(mWord[position]);
        const Rule* fitting = nullptr;
        for (uint32_t k = mFirstByteStart[first]; k < mFirstByteStart[first + 1u]; ++k) {
            const Rule& rule = rules[mByFirstByte[k]];
            if (rule.cost > mWorkLeft) {
                mTranslationEnd = TranslationEnd::WorkLimit;
                return;
            }
            mWorkLeft -= rule.cost;
            if (ruleFits(rule, position)) {
                fitting = &rule;
                break;
            }
        }
        if (fitting == nullptr) {
            ++position;
            continue;
        }
        appendOutput(fitting->output);
        if (mTranslationEnd != TranslationEnd::Complete)
            return;
        position += fitting->match.size();
    }
}

char PhonemeTranslator::wordAt(size_t index) const
{
    return index < mWordLength ? mWord[index] : '\0';
}

bool PhonemeTranslator::ruleFits(const Rule& rule, size_t position) const
{
    // The rule was picked by its first byte, which is the word's at position.
    const size_t length = rule.match.size();
    if (length > mWordLength - position ||
        (length > 1 &&
         std::memcmp(mWord.data() + position + 1, rule.match.data() + 1, length - 1) != 0))
        return false;
    return leftFits(rule.leftSymbols, position) &&
           rightFits(rule.rightSymbols, position + rule.match.size());
}

bool PhonemeTranslator::leftFits(std::string_view symbols, size_t position) const
{
    // Reads leftwards from the character before the match; the leading blank at index 0 is
    // the last character a left context can use.
    size_t left = position; // characters still available to the left
    auto take = [&](auto&& test) {
        if (left == 0 || !test(mWord[left - 1]))
            return false;
        --left;
        return true;
    };
    for (auto symbol = symbols.rbegin(); symbol != symbols.rend(); ++symbol) {
        const char s = *symbol;
        bool fits = true;
        switch (s) {
        case '#':
            fits = mVowelsBefore[left] > 0;
            left -= mVowelsBefore[left];
            break;
        case ':':
            left -= mConsonantsBefore[left];
            break;
        case '^':
            fits = take(isConsonant);
            break;
        case '.':
            fits = take(isVoicedConsonant);
            break;
        case '+':
            fits = take(isFrontVowel);
            break;
        default: // a letter, an apostrophe or a blank: the rules were checked when loaded
            fits = take([s](char c) { return c == s; });
            break;
        }
        if (!fits)
            return false;
    }
    return true;
}

bool PhonemeTranslator::rightFits(std::string_view symbols, size_t position) const
{
    // Reads rightwards from the character after the match; the terminator fits no class.
    size_t at = position;
    auto take = [&](auto&& test) {
        if (!test(wordAt(at)))
            return false;
        ++at;
        return true;
    };
    for (char s : symbols) {
        bool fits = true;
        switch (s) {
        case '#':
            fits = mVowelsFrom[at] > 0;
            at += mVowelsFrom[at];
            break;
        case ':':
            at += mConsonantsFrom[at];
            break;
        case '^':
            fits = take(isConsonant);
            break;
        case '.':
            fits = take(isVoicedConsonant);
            break;
        case '+':
            fits = take(isFrontVowel);
            break;
        case '%':
            // The suffixes -E, -ELY, -ER, -ES, -ED and -ING.
            if (wordAt(at) == 'E') {
                ++at;
                if (wordAt(at) == 'L') {
                    if (wordAt(at + 1) == 'Y')
                        at += 2;
                } else if (wordAt(at) == 'R' || wordAt(at) == 'S' || wordAt(at) == 'D') {
                    ++at;
                }
            } else if (wordAt(at) == 'I' && wordAt(at + 1) == 'N' && wordAt(at + 2) == 'G') {
                at += 3;
            } else {
                fits = false;
            }
            break;
        default:
            fits = take([s](char c) { return c == s; });
            break;
        }
        if (!fits)
            return false;
    }
    return true;
}

void PhonemeTranslator::appendOutput(std::string_view output)
{
    if (output.empty())
        return;
    std::string_view piece = output;
    std::string_view separator = " ";
    if (isWhiteSpace(output.front())) {
        piece = "PA2";
    }
    // The text ends where the next output would not fit, rather than with half a name.
    if (piece.size() + separator.size() > kResultSize - 1 - mPhonemeLength) {
        mTranslationEnd = TranslationEnd::OutputFull;
        return;
    }
    std::memcpy(mPhonemes.data() + mPhonemeLength, piece.data(), piece.size());
    mPhonemeLength += piece.size();
    mPhonemes[mPhonemeLength++] = ' ';
    mPhonemes[mPhonemeLength] = '\0';
}

const char* PhonemeTranslator::phonemesToCodes(std::string_view text, bool hexadecimal)
{
    mCodes[0] = '\0';
    mCodesCut = false;
    size_t room = kResultSize - 1;
    text = upToTerminator(text);
    auto charAt = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };

    size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    bool first = true;
    while (pos < text.size()) {
        size_t entry = 0;
        while (entry < mSortedNames.size()) {
            std::string_view name = mSortedNames[entry];
            // Each comparison stops at the first difference, so nothing past the
            // terminator is read.
            if (charAt(pos) == name[0] && charAt(pos + 1) == name[1] &&
                (name.size() == 2 || charAt(pos + 2) == name[2]))
                break;
            ++entry;
        }
        if (entry == mSortedNames.size()) {
            ++pos;
            continue;
        }
        pos += mSortedNames[entry].size();

        char code[16];
        int length =
            Core::formatToBuffer(code, sizeof code, hexadecimal ? "%02X" : "%d", mSortedCodes[entry]);
        if (!first && room >= 1) {
            Core::appendText(mCodes.data(), " ");
            room -= 1;
        }
        first = false;
        if (length > 0 && room >= static_cast<size_t>(length)) {
            Core::appendText(mCodes.data(), code);
            room -= static_cast<size_t>(length);
        } else {
            mCodesCut = true;
        }
    }
    return mCodes.data();
}
