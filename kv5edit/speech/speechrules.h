#pragma once
// Where the speech page takes its letter-to-sound rules from: the first of the user's rules
// files that can be read and holds a rule set, else the rules built into the editor. A file
// that is there but cannot be used is passed over with a notice that names it and says why.
#include "speech/phonemetranslator.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct LoadedSpeechRules
{
    std::unique_ptr<PhonemeTranslator> translator;
    std::string source; // the file the rules came from; empty for the built-in rules
    std::vector<std::string> notices;
};

// Tries the files in order (a path with nothing at it is passed over without a word), then the
// built-in rules. Reads files only, never waits on a pipe or device: safe off the window's
// thread, since it touches nothing but its own result.
[[nodiscard]] LoadedSpeechRules loadSpeechRules(const std::vector<std::string>& candidates,
                                                std::string_view builtInRules);
