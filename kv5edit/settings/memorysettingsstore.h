#pragma once
// A settings store in memory: for tests, and for a run that must not touch the user's store.
#include "settings/settingsstore.h"

#include <map>
#include <utility>
#include <variant>

class MemorySettingsStore : public SettingsStore
{
public:
    int32_t getInt(const std::string& section, const std::string& key,
                   int32_t defaultValue) const override;
    void putInt(const std::string& section, const std::string& key, int32_t value) override;
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const override;
    void putString(const std::string& section, const std::string& key,
                   const std::string& value) override;

    // Number of puts so far, so tests can tell that nothing was written.
    int writeCount() const { return mWrites; }
    bool contains(const std::string& section, const std::string& key) const;

private:
    std::map<std::pair<std::string, std::string>, std::variant<int32_t, std::string>> mValues;
    int mWrites = 0;
};
