#include "settings/qtsettingsstore.h"

namespace {
QString keyPath(const std::string& section, const std::string& key)
{
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}
} // namespace

QtSettingsStore::QtSettingsStore()
    : mSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kOrganization),
                QString::fromLatin1(kApplication))
{
}

QtSettingsStore::QtSettingsStore(const QString& iniPath) : mSettings(iniPath, QSettings::IniFormat)
{
}

int32_t QtSettingsStore::getInt(const std::string& section, const std::string& key,
                                int32_t defaultValue) const
{
    QVariant v = mSettings.value(keyPath(section, key));
    if (!v.isValid())
        return defaultValue;
    // Stored as a 32-bit value: read back with the same bits, whatever the text form holds.
    bool ok = false;
    qlonglong n = v.toLongLong(&ok);
    if (!ok)
        return defaultValue;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(n)));
}

void QtSettingsStore::putInt(const std::string& section, const std::string& key, int32_t value)
{
    mSettings.setValue(keyPath(section, key), static_cast<int>(value));
}

std::string QtSettingsStore::getString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const
{
    QVariant v = mSettings.value(keyPath(section, key));
    if (!v.isValid())
        return defaultValue;
    return v.toString().toStdString();
}

void QtSettingsStore::putString(const std::string& section, const std::string& key,
                                const std::string& value)
{
    mSettings.setValue(keyPath(section, key), QString::fromStdString(value));
}

void QtSettingsStore::sync()
{
    mSettings.sync();
}
