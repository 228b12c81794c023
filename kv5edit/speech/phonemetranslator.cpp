#include "speech/phonemetranslator.h"

#include "ovcore/corestring.h"
#include "speech/phonemetext.h"

#include <algorithm>
#include <cstring>
#include <numeric>

using phonemetext::isBlank;
using phonemetext::isLetter;
using phonemetext::toUpper;
using phonemetext::upToTerminator;

namespace {

// The longest piece of a word translated at once: the word buffer also holds a leading
// blank, a trailing blank and the terminator.
constexpr size_t kMaxWordCharacters = PhonemeTranslator::kWordBufferSize - 3;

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
        int length = Core::formatToBuffer(code, sizeof code, hexadecimal ? "%02X" : "%d",
                                          mSortedCodes[entry]);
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
