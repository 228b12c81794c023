// Any bytes given to the preset reader or the text form must neither crash nor read past
// their end, and whatever is accepted must write back to a text that reads the same.
#include "sound/kv5data.h"
#include "sound/presetfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KV5Data fromFile;
    const std::string before = fromFile.toText();
    const PresetStatus status = presetFromBytes(std::span<const uint8_t>(data, size), fromFile);
    if (status != PresetStatus::Loaded && fromFile.toText() != before) {
        std::abort(); // a refused file changed the program
    }

    KV5Data fromText;
    if (fromText.fromText(std::string_view(reinterpret_cast<const char*>(data), size))) {
        const std::string text = fromText.toText();
        KV5Data again;
        if (!again.fromText(text) || again.toText() != text) {
            std::abort();
        }
    }
    return 0;
}
