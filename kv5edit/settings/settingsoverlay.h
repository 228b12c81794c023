#pragma once
// A settings store that reads through to another one and keeps what is written to itself:
// the window can run as it always does while the user's settings stay as they are (a
// screenshot of the window changes nothing of the user's).
#include "settings/settingsstore.h"

#include <map>
#include <string>
#include <utility>

class SettingsOverlay final : public SettingsStore
{
public:
    explicit SettingsOverlay(const SettingsStore& below) : mBelow(below) {}

    int32_t getInt(const std::string& section, const std::string& key,
                   int32_t defaultValue) const override
    {
        const auto it = mInts.find({section, key});
        return it != mInts.end() ? it->second : mBelow.getInt(section, key, defaultValue);
    }
    void putInt(const std::string& section, const std::string& key, int32_t value) override
    {
        mInts[{section, key}] = value;
    }
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const override
    {
        const auto it = mStrings.find({section, key});
        return it != mStrings.end() ? it->second : mBelow.getString(section, key, defaultValue);
    }
    void putString(const std::string& section, const std::string& key,
                   const std::string& value) override
    {
        mStrings[{section, key}] = value;
    }

private:
    const SettingsStore& mBelow;
    std::map<std::pair<std::string, std::string>, int32_t> mInts;
    std::map<std::pair<std::string, std::string>, std::string> mStrings;
};
