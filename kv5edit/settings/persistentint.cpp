/*
 * Holds one stored integer between a read at construction and a possible write at destruction, so
 * the store must outlive the object.
 */
#include "settings/persistentint.h"

#include <utility>

// mSection and mKey are declared before mValue, so they are filled when getInt uses them.
PersistentInt::PersistentInt(SettingsStore& store, std::string section, std::string key,
                             int32_t defaultValue)
    : mStore(store), mSection(std::move(section)), mKey(std::move(key)),
      mValue(mStore.getInt(mSection, mKey, defaultValue))
{
}

PersistentInt::~PersistentInt()
{
    if (mChanged)
        mStore.putInt(mSection, mKey, mValue);
}

bool PersistentInt::set(int32_t v)
{
    if (v == mValue)
        return false;
    mValue = v;
    mChanged = true;
    return true;
}
