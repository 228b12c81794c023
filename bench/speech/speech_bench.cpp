// The speech page's two costly steps, timed once each (the slow cases take long enough that
// one run is the figure):
//   load:      a rules text of N sets (a header line each, as a file of 4 MiB of short set
//              names holds about 420 000), parsed by loadRules;
//   translate: a text of N bytes through the shipped rules (ordinary English) and through a
//              rules text made to be slow: one set of 4096 rules that all match the letter B
//              and whose contexts ("#:" on the left, ":#" on the right) each walk across every
//              consonant around the place, translating a text of nothing but B. Its end tells
//              whether the text was translated whole, up to the full phoneme text or up to
//              the translator's work limit.
// Output: one line of key=value pairs a case.
#include "resources/shippedrules.h"
#include "speech/phonemetranslator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double millisecondsOf(auto&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

std::string manySets(int count)
{
    std::string text;
    text.reserve(static_cast<size_t>(count) * 10);
    for (int i = 0; i < count; ++i)
        text += "[" + std::to_string(i) + "]\n";
    return text;
}

std::string slowRules()
{
    std::string text = "[Slow]\n";
    for (size_t i = 0; i < PhonemeTranslator::kMaxRulesPerSet; ++i)
        text += "\"#:\",\"B\",\":#\",\"BB1\"\n";
    return text;
}

std::string englishText(size_t bytes)
{
    static constexpr const char* kSentence =
        "The quick brown fox jumps over the lazy dog, and seven people said hello to the "
        "world at eleven. ";
    std::string text;
    while (text.size() < bytes)
        text += kSentence;
    text.resize(bytes);
    return text;
}

void load(int sets)
{
    const std::string text = manySets(sets);
    PhonemeTranslator translator;
    const double ms = millisecondsOf([&] { translator.loadRules(text); });
    std::printf("case=load sets=%d bytes=%zu ms=%.1f loaded=%zu\n", sets, text.size(), ms,
                translator.ruleSetCount());
}

void translate(const char* rulesName, const std::string& rules, const std::string& text)
{
    PhonemeTranslator translator;
    translator.loadRules(rules);
    size_t length = 0;
    const double ms =
        millisecondsOf([&] { length = std::strlen(translator.textToPhonemes(text)); });
    static constexpr const char* kEnds[] = {"complete", "output-full", "work-limit"};
    std::printf("case=translate rules=%s text_bytes=%zu ms=%.1f phoneme_chars=%zu "
                "translated_chars=%zu work=%llu end=%s\n",
                rulesName, text.size(), ms, length, translator.lastTranslatedLength(),
                static_cast<unsigned long long>(translator.lastTranslationWork()),
                kEnds[static_cast<int>(translator.lastTranslationEnd())]);
}

} // namespace

int main(int argc, char** argv)
{
    // "quick" leaves out the cases that took minutes before the rules were indexed.
    const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
    for (int sets : {10'000, 100'000, 400'000}) {
        if (quick && sets > 10'000)
            break;
        load(sets);
    }
    for (size_t bytes : {size_t{1024}, size_t{64 * 1024}}) {
        translate("shipped", std::string(shippedRulesText()), englishText(bytes));
        if (quick && bytes > 1024)
            break;
        translate("slow", slowRules(), std::string(bytes, 'B'));
    }
    return 0;
}
