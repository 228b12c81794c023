#pragma once
// An integer setting bound to one place in the store: read when its owner is created,
// written back when the owner is destroyed, and only if it was changed.
#include "settings/settingsstore.h"

#include <cstdint>
#include <string>

class PersistentInt
{
public:
    PersistentInt(SettingsStore& store, std::string section, std::string key,
                  int32_t defaultValue);
    ~PersistentInt();
    PersistentInt(const PersistentInt&) = delete;
    PersistentInt& operator=(const PersistentInt&) = delete;

    int32_t get() const { return mValue; }
    // False, and nothing changes, when v is the value held already.
    bool set(int32_t v);
    bool isChanged() const { return mChanged; }

private:
    SettingsStore& mStore;
    std::string mSection;
    std::string mKey;
    int32_t mValue;
    // Never cleared: a value changed and then set back is still written.
    bool mChanged = false;
};
