#pragma once
// The files the speech page reads its letter-to-sound rules from, in the order it tries them,
// before it falls back to the rules built into the editor. Each system has its own list; this
// file is where they differ.
#include <string>
#include <vector>

enum class RulesFileSystem
{
    Posix,
    Windows,
};

// The system this program was built for.
[[nodiscard]] RulesFileSystem thisRulesFileSystem();

// userRulesFile is the user's own TTSRules.txt beside the settings. On Windows the editor has
// always looked at "c:\TTSRules.txt" first, and still does; a user's file that is that same
// file is not tried twice.
[[nodiscard]] std::vector<std::string> speechRulesCandidates(RulesFileSystem system,
                                                             const std::string& userRulesFile);
[[nodiscard]] std::vector<std::string> speechRulesCandidates(const std::string& userRulesFile);
