#include "speech/phonemetranslator.h"

#include "ovcore/corestring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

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
    rule = Rule{field(0), field(1), field(2), field(3)};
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

    std::vector<RuleSet> sets; // in the order the names first appear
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
            auto same = std::find_if(sets.begin(), sets.end(), [&](const RuleSet& set) {
                return sameNameIgnoringCase(set.name, name);
            });
            if (same != sets.end()) {
                receiving = static_cast<int>(same - sets.begin());
            } else {
                sets.push_back(RuleSet{name, {}});
                receiving = static_cast<int>(sets.size()) - 1;
            }
            continue;
        }
        Rule rule;
        if (!parseRule(line, rule) || receiving < 0)
            continue;
        // A rule that matches no letters would translate the same place for ever.
        if (rule.match.empty())
            continue;
        std::vector<Rule>& rules = sets[static_cast<size_t>(receiving)].rules;
        if (rules.size() < kMaxRulesPerSet)
            rules.push_back(rule);
    }

    std::reverse(sets.begin(), sets.end());
    mRuleSets = std::move(sets);
    mCurrent = mRuleSets.empty() ? -1 : 0;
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
    mCurrent = -1;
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
    if (set != nullptr)
        mCurrent = static_cast<int>(set - mRuleSets.data());
    return set;
}

const RuleSet* PhonemeTranslator::currentRuleSet() const
{
    return mCurrent < 0 ? nullptr : &mRuleSets[static_cast<size_t>(mCurrent)];
}

const char* PhonemeTranslator::textToPhonemes(std::string_view text)
{
    mPhonemeLength = 0;
    mPhonemes[0] = '\0';
    mPhonemesFull = false;
    text = upToTerminator(text);
    auto charAt = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };

    auto translatePiece = [&] {
        mWord[mWordLength++] = ' ';
        mWord[mWordLength] = '\0';
        translateWord();
    };

    size_t pos = 0;
    char current = charAt(0);
    while (current != '\0' && !mPhonemesFull) {
        // A word starts with the character that ended the previous one (a blank, a digit,
        // a punctuation mark) and takes up the letters and apostrophes that follow.
        mWordLength = 0;
        mWord[mWordLength++] = ' ';
        mWord[mWordLength++] = toUpper(current);
        char next = charAt(++pos);
        while (isLetter(next) || next == '\'') {
            if (mWordLength - 1 == kMaxWordCharacters) {
                translatePiece();
                mWordLength = 1;
            }
            mWord[mWordLength++] = toUpper(next);
            next = charAt(++pos);
        }
        translatePiece();
        // A hyphen between letters joins two words: it is dropped.
        if (next == '-' && isLetter(charAt(pos + 1)))
            next = charAt(++pos);
        current = next;
    }
    return mPhonemes.data();
}

void PhonemeTranslator::translateWord()
{
    const RuleSet* set = currentRuleSet();
    if (set == nullptr)
        return;
    size_t position = 1;
    while (position < mWordLength && !mPhonemesFull) {
        auto fitting = std::find_if(set->rules.begin(), set->rules.end(),
                                    [&](const Rule& rule) { return ruleFits(rule, position); });
        if (fitting == set->rules.end()) {
            ++position;
            continue;
        }
        appendOutput(fitting->output);
        position += fitting->match.size();
    }
}

char PhonemeTranslator::wordAt(size_t index) const
{
    return index < mWordLength ? mWord[index] : '\0';
}

bool PhonemeTranslator::ruleFits(const Rule& rule, size_t position) const
{
    if (rule.match.size() > mWordLength - position ||
        std::string_view(mWord.data() + position, rule.match.size()) != rule.match)
        return false;
    return leftFits(rule.left, position) && rightFits(rule.right, position + rule.match.size());
}

bool PhonemeTranslator::leftFits(std::string_view context, size_t position) const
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
    for (auto symbol = context.rbegin(); symbol != context.rend(); ++symbol) {
        const char s = *symbol;
        bool fits = true;
        if (isLetter(s) || s == '\'' || isBlank(s)) {
            fits = take([s](char c) { return c == s; });
        } else if (s == '#') {
            fits = take(isVowel);
            while (take(isVowel)) {
            }
        } else if (s == ':') {
            while (take(isConsonant)) {
            }
        } else if (s == '^') {
            fits = take(isConsonant);
        } else if (s == '.') {
            fits = take(isVoicedConsonant);
        } else if (s == '+') {
            fits = take(isFrontVowel);
        } else {
            std::fprintf(stderr, "Bad char in left rule: '%c'\n", s);
            return false;
        }
        if (!fits)
            return false;
    }
    return true;
}

bool PhonemeTranslator::rightFits(std::string_view context, size_t position) const
{
    // Reads rightwards from the character after the match; the terminator fits no class.
    size_t at = position;
    auto take = [&](auto&& test) {
        if (!test(wordAt(at)))
            return false;
        ++at;
        return true;
    };
    for (char s : context) {
        bool fits = true;
        if (isLetter(s) || s == '\'' || isBlank(s)) {
            fits = take([s](char c) { return c == s; });
        } else if (s == '#') {
            fits = take(isVowel);
            while (take(isVowel)) {
            }
        } else if (s == ':') {
            while (take(isConsonant)) {
            }
        } else if (s == '^') {
            fits = take(isConsonant);
        } else if (s == '.') {
            fits = take(isVoicedConsonant);
        } else if (s == '+') {
            fits = take(isFrontVowel);
        } else if (s == '%') {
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
        } else {
            std::fprintf(stderr, "Bad char in right rule:'%c'\n", s);
            return false;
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
    std::string piece;
    if (isWhiteSpace(output.front())) {
        piece = "PA2 ";
    } else {
        piece.assign(output);
        piece += ' ';
    }
    // The text ends where the next output would not fit, rather than with half a name.
    if (piece.size() > kResultSize - 1 - mPhonemeLength) {
        mPhonemesFull = true;
        return;
    }
    std::memcpy(mPhonemes.data() + mPhonemeLength, piece.data(), piece.size());
    mPhonemeLength += piece.size();
    mPhonemes[mPhonemeLength] = '\0';
}

const char* PhonemeTranslator::phonemesToCodes(std::string_view text, bool hexadecimal)
{
    mCodes[0] = '\0';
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
        }
    }
    return mCodes.data();
}
