/*
 * Integers and texts share one map under the pair of section and key, so a put replaces what was
 * there, whichever type it had. Reads never add an entry, and give the caller's default when the
 * entry is missing or holds the other type.
 */
#include "settings/memorysettingsstore.h"

int32_t MemorySettingsStore::getInt(const std::string& section, const std::string& key,
                                    int32_t defaultValue) const
{
    auto it = mValues.find({section, key});
    if (it == mValues.end())
        return defaultValue;
    // Nothing is converted: after putString with "5", getInt gives the default, not 5.
    if (const int32_t* v = std::get_if<int32_t>(&it->second))
        return *v;
    return defaultValue;
}

void MemorySettingsStore::putInt(const std::string& section, const std::string& key,
                                 int32_t value)
{
    mValues[{section, key}] = value;
    // Counts puts, not changes: storing 7 twice adds 2.
    ++mWrites;
}

std::string MemorySettingsStore::getString(const std::string& section, const std::string& key,
                                           const std::string& defaultValue) const
{
    auto it = mValues.find({section, key});
    if (it == mValues.end())
        return defaultValue;
    if (const std::string* v = std::get_if<std::string>(&it->second))
        return *v;
    return defaultValue;
}

void MemorySettingsStore::putString(const std::string& section, const std::string& key,
                                    const std::string& value)
{
    mValues[{section, key}] = value;
    ++mWrites;
}

bool MemorySettingsStore::contains(const std::string& section, const std::string& key) const
{
    return mValues.count({section, key}) != 0;
}
