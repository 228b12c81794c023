// Rules texts, typed text and typed allophone names are the user's: none of them may crash
// the translator or make it read or write outside its buffers.
#include "common/fileio.h"
#include "speech/phonemetranslator.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {
PhonemeTranslator& shippedTranslator()
{
    static PhonemeTranslator* translator = [] {
        auto* t = new PhonemeTranslator;
        (void)t->loadRulesFile(KV5_TTS_RULES_PATH);
        return t;
    }();
    return *translator;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        // A rules text of the user's, then a sentence through it.
        PhonemeTranslator translator;
        translator.loadRules(input);
        translator.selectRuleSet(0);
        const char* phonemes = translator.textToPhonemes("Hello world, it's a well-known test.");
        translator.phonemesToCodes(phonemes, true);
        break;
    }
    case 1: {
        PhonemeTranslator& translator = shippedTranslator();
        const char* phonemes = translator.textToPhonemes(input);
        translator.phonemesToCodes(phonemes, false);
        break;
    }
    default:
        shippedTranslator().phonemesToCodes(input, (size & 1) != 0);
        break;
    }
    return 0;
}
