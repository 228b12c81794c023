#pragma once
// The settings store of the platform under the company "Ornvek GmbH" and the application
// "KV5Edit": the registry on Windows, an INI file in the user's config folder elsewhere
// ($XDG_CONFIG_HOME/Ornvek GmbH/KV5Edit.conf).
//
// The file is read and written as every file of the editor is: read only when it is a regular
// file (a named pipe or a device there must not keep the editor from starting, and is never
// written to), and written whole or not at all through the editor's own writer, a link through
// to its file. QSettings keeps the values in a private copy of the file meanwhile. Changes are
// written soon after they are made and at the end; a write that fails is told, never silent.
#include "common/fileio.h"
#include "settings/settingsstore.h"

#include <QSettings>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class QTemporaryDir;

class QtSettingsStore : public SettingsStore
{
public:
    static constexpr const char* kOrganization = "Ornvek GmbH";
    static constexpr const char* kApplication = "KV5Edit";
    // Far more than the editor ever writes; a larger file is no settings file of it.
    static constexpr size_t kMaxFileBytes = 4u * 1024u * 1024u;

    QtSettingsStore();
    // A store in a file of the caller's choosing (INI format), for tests and tools.
    explicit QtSettingsStore(const QString& iniPath);
    // Writes what is still pending (its failure goes unsaid: call sync() first to learn it).
    ~QtSettingsStore() override;
    QtSettingsStore(const QtSettingsStore&) = delete;
    QtSettingsStore& operator=(const QtSettingsStore&) = delete;

    int32_t getInt(const std::string& section, const std::string& key,
                   int32_t defaultValue) const override;
    void putInt(const std::string& section, const std::string& key, int32_t value) override;
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const override;
    void putString(const std::string& section, const std::string& key,
                   const std::string& value) override;

    // Writes what is pending to permanent storage now; the error says why it could not.
    FileResult sync();
    // Where the settings live (empty where they are no file).
    QString fileName() const { return mPath; }
    // Why the stored settings were not read at start, for the user: the editor then runs on
    // its defaults and leaves the file alone. Empty when they were read, or there were none.
    [[nodiscard]] const std::string& readProblem() const { return mReadProblem; }
    // Told, for the user, why a write made while the editor runs failed; once for a reason
    // that repeats, again after a write went through.
    void setWriteFailureHandler(std::function<void(const std::string&)> handler)
    {
        mWriteFailed = std::move(handler);
    }

private:
    void openFile();
    void changed();
    void writeSoon();

    QString mPath; // the user's file; empty for the platform's own store
    std::unique_ptr<QTemporaryDir> mScratch;
    std::unique_ptr<QSettings> mSettings;
    QTimer mWriteTimer;
    bool mPending = false;
    bool mWritable = true;
    std::string mReadProblem;
    std::string mLastWriteError;
    std::function<void(const std::string&)> mWriteFailed;
};
