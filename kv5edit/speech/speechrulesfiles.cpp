/*
 * Builds the ordered list of rules files to try: the user's file, preceded on Windows by a fixed
 * path. The system is a parameter, so either list can be built on any platform; the shorter
 * overload passes the one compiled for.
 */
#include "speech/speechrulesfiles.h"

#include <algorithm>
#include <cctype>

namespace {

const char* const kWindowsRulesFile = "c:\\TTSRules.txt";

// Whether two Windows paths name the same file by their spelling: letters in either case and
// either slash.
bool sameWindowsPath(const std::string& a, const std::string& b)
{
    const auto fold = [](char c) {
        return c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    // Giving both ends makes paths of different lengths unequal instead of reading past the
    // shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&fold](char x, char y) { return fold(x) == fold(y); });
}

} // namespace

RulesFileSystem thisRulesFileSystem()
{
#ifdef _WIN32
    return RulesFileSystem::Windows;
#else
    return RulesFileSystem::Posix;
#endif
}

std::vector<std::string> speechRulesCandidates(RulesFileSystem system,
                                               const std::string& userRulesFile)
{
    std::vector<std::string> candidates;
    if (system == RulesFileSystem::Windows) {
        candidates.emplace_back(kWindowsRulesFile);
        // For example, "C:/ttsrules.TXT" folds to the fixed path's folded spelling, so the list
        // keeps one entry.
        if (sameWindowsPath(userRulesFile, kWindowsRulesFile))
            return candidates;
    }
    candidates.push_back(userRulesFile);
    return candidates;
}

std::vector<std::string> speechRulesCandidates(const std::string& userRulesFile)
{
    return speechRulesCandidates(thisRulesFileSystem(), userRulesFile);
}
