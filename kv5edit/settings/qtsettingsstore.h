#pragma once
// The settings store of the platform through QSettings under the company "Ornvek GmbH" and
// the application "KV5Edit": the registry on Windows, an INI file in the user's config
// folder on Linux ($XDG_CONFIG_HOME/Ornvek GmbH/KV5Edit.conf).
#include "settings/settingsstore.h"

#include <QSettings>

class QtSettingsStore : public SettingsStore
{
public:
    static constexpr const char* kOrganization = "Ornvek GmbH";
    static constexpr const char* kApplication = "KV5Edit";

    QtSettingsStore();
    // A store in a file of the caller's choosing (INI format), for tests and tools.
    explicit QtSettingsStore(const QString& iniPath);

    int32_t getInt(const std::string& section, const std::string& key,
                   int32_t defaultValue) const override;
    void putInt(const std::string& section, const std::string& key, int32_t value) override;
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const override;
    void putString(const std::string& section, const std::string& key,
                   const std::string& value) override;

    // Writes what is pending to permanent storage now (QSettings also does it on destruction).
    void sync();
    QString fileName() const { return mSettings.fileName(); }

private:
    mutable QSettings mSettings;
};
