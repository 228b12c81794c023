/*
 * Callers reach settings through this interface by section and key, whatever keeps the values, and
 * pass each read its own default.
 */
#pragma once
// The per-user settings store: named sections holding 32-bit integers and texts.
#include <cstdint>
#include <string>

class SettingsStore
{
public:
    // Virtual, so that deleting through this base runs the implementation's destructor, which may
    // still write pending values.
    virtual ~SettingsStore() = default;

    virtual int32_t getInt(const std::string& section, const std::string& key,
                           int32_t defaultValue) const = 0;
    virtual void putInt(const std::string& section, const std::string& key, int32_t value) = 0;
    virtual std::string getString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) const = 0;
    virtual void putString(const std::string& section, const std::string& key,
                           const std::string& value) = 0;
};
