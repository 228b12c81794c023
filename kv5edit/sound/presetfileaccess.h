#pragma once
// Save... and Load... on the side of the files: the file the user chooses, the preset read
// from it or written to it, and the word to the user when that fails: through the dialogs
// when a file cannot be read or written, in a notice when a file is no preset.
#include <QString>

#include <memory>

class KV5Data;
class NoticeSink;
class PresetFileDialogs;
class QWidget;
class SettingsStore;

class PresetFileAccess
{
public:
    // owner is the window the platform's dialogs belong to.
    PresetFileAccess(QWidget& owner, SettingsStore& settings, NoticeSink& notices);
    ~PresetFileAccess();
    PresetFileAccess(const PresetFileAccess&) = delete;
    PresetFileAccess& operator=(const PresetFileAccess&) = delete;

    // Where files are asked for; null gives the platform's dialogs.
    void setDialogs(PresetFileDialogs* dialogs);

    // Empty when the user cancelled.
    [[nodiscard]] QString chooseSaveFile(const QString& suggestedName);
    [[nodiscard]] QString chooseOpenFile();

    // False when the file could not be written; the user has been told.
    bool write(const QString& path, const KV5Data& program);
    // False when nothing was loaded; program is unchanged and the user has been told.
    bool read(const QString& path, KV5Data& program);

private:
    [[nodiscard]] PresetFileDialogs& dialogs();

    QWidget& mOwner;
    SettingsStore& mSettings;
    NoticeSink& mNotices;
    std::unique_ptr<PresetFileDialogs> mOwnDialogs;
    PresetFileDialogs* mDialogs = nullptr;
};
