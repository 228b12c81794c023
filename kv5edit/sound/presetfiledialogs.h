#pragma once
// What Save... and Load... ask of the user: a file name, and the word when a file cannot be
// read or written. The page's default shows the platform's dialogs; tests answer themselves.
#include <QString>

class QWidget;
class SettingsStore;

class PresetFileDialogs
{
public:
    virtual ~PresetFileDialogs() = default;
    // Empty when the user cancelled. The save dialog asks before replacing a file and offers
    // suggestedName (without the extension) as the file's name.
    [[nodiscard]] virtual QString chooseSaveFile(const QString& suggestedName) = 0;
    [[nodiscard]] virtual QString chooseOpenFile() = 0;
    virtual void reportFileError(const QString& path, const QString& reason) = 0;
};

// File dialogs and message boxes owned by the main window. With a settings store they open
// in the folder of the last preset file chosen, also in a later run.
class QtPresetFileDialogs : public PresetFileDialogs
{
public:
    explicit QtPresetFileDialogs(QWidget& owner, SettingsStore* settings = nullptr)
        : mOwner(owner), mSettings(settings)
    {
    }
    [[nodiscard]] QString chooseSaveFile(const QString& suggestedName) override;
    [[nodiscard]] QString chooseOpenFile() override;
    void reportFileError(const QString& path, const QString& reason) override;

private:
    QWidget& mOwner;
    SettingsStore* mSettings;
};
