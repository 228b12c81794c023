/*
 * Walks the candidate paths in order, loading each existing file into the one translator, and
 * stops at the first that leaves it with a rule set. The reasons for passing a file over are held
 * back until the loop ends, because each notice also names the rules used instead, and those are
 * not known before.
 */
#include "speech/speechrules.h"

LoadedSpeechRules loadSpeechRules(const std::vector<std::string>& candidates,
                                  std::string_view builtInRules)
{
    LoadedSpeechRules loaded;
    loaded.translator = std::make_unique<PhonemeTranslator>();
    std::vector<std::string> passedOver;
    for (const std::string& path : candidates) {
        if (!existsAt(path))
            continue;
        const FileResult read = loaded.translator->loadRulesFile(path);
        if (!read.ok) {
            passedOver.push_back("Could not read the speech rules " + path + ": " + read.error);
            continue;
        }
        if (loaded.translator->ruleSetCount() == 0) {
            // An empty file, another kind of text, or a zero byte before the first set.
            passedOver.push_back("The speech rules " + path +
                                 " hold no rule set (a set begins with a line [Name])");
            continue;
        }
        loaded.source = path;
        break;
    }
    // The source is set only when a file is taken, so it is also empty here for an empty candidate
    // list.
    if (loaded.source.empty())
        loaded.translator->loadRules(builtInRules);
    const std::string usedInstead = loaded.source.empty()
                                   ? std::string("the rules that come with the editor")
                                   : "the speech rules " + loaded.source;
    for (const std::string& reason : passedOver)
        loaded.notices.push_back(reason + "; using " + usedInstead + ".");
    return loaded;
}
