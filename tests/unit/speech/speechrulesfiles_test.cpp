#include "speech/speechrulesfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CandidatesCase
{
    RulesFileSystem system;
    std::string userFile;
    std::vector<std::string> expected;
};

// Both systems' lists are checked on either build: the list is a pure function of the system.
TEST(SpeechRulesFiles, EachSystemTriesItsFilesInOrder)
{
    const std::string posixUser = "/home/ann/.config/Ornvek GmbH/TTSRules.txt";
    const std::string windowsUser = "C:\\Users\\Ann\\AppData\\Local\\Ornvek GmbH\\TTSRules.txt";
    const CandidatesCase cases[] = {
        {RulesFileSystem::Posix, posixUser, {posixUser}},
        // Linux has no drive c:, so a file named like the Windows one is not looked for.
        {RulesFileSystem::Posix, "c:\\TTSRules.txt", {"c:\\TTSRules.txt"}},
        {RulesFileSystem::Windows, windowsUser, {"c:\\TTSRules.txt", windowsUser}},
        // The fixed file comes first even when the user's folder is on the same drive.
        {RulesFileSystem::Windows,
         "c:\\KV5\\TTSRules.txt",
         {"c:\\TTSRules.txt", "c:\\KV5\\TTSRules.txt"}},
        // The same file, spelt otherwise, is read once.
        {RulesFileSystem::Windows, "C:/ttsrules.TXT", {"c:\\TTSRules.txt"}},
        {RulesFileSystem::Windows, "c:\\TTSRules.txt", {"c:\\TTSRules.txt"}},
    };
    for (const CandidatesCase& c : cases) {
        SCOPED_TRACE(c.userFile);
        EXPECT_EQ(speechRulesCandidates(c.system, c.userFile), c.expected);
    }
}

TEST(SpeechRulesFiles, ThisBuildUsesItsSystemsList)
{
#ifdef _WIN32
    EXPECT_EQ(thisRulesFileSystem(), RulesFileSystem::Windows);
#else
    EXPECT_EQ(thisRulesFileSystem(), RulesFileSystem::Posix);
#endif
    EXPECT_EQ(speechRulesCandidates("x"), speechRulesCandidates(thisRulesFileSystem(), "x"));
}

} // namespace
