#pragma once
// The file dialogs and file-error boxes of the mapping page, behind an interface so that the
// page can be driven without a modal dialog.
#include <QString>

class QWidget;
class SettingsStore;
struct MapFileType;

class MapFileDialogs
{
public:
    virtual ~MapFileDialogs() = default;
    // The chosen path, or an empty string when the user cancels.
    virtual QString chooseOpenFile(QWidget* parent, const MapFileType& type) = 0;
    // suggestedName: the file's name offered (without extension).
    virtual QString chooseSaveFile(QWidget* parent, const MapFileType& type,
                                   const QString& suggestedName) = 0;
    // A file that could not be opened or written: its name and the reason.
    virtual void showFileError(QWidget* parent, const QString& text) = 0;
};

// The desktop's own file dialogs and a warning box; with a settings store they open in the
// folder of the map file chosen last, also in a later run.
class QtMapFileDialogs final : public MapFileDialogs
{
public:
    explicit QtMapFileDialogs(SettingsStore* settings = nullptr) : mSettings(settings) {}
    QString chooseOpenFile(QWidget* parent, const MapFileType& type) override;
    QString chooseSaveFile(QWidget* parent, const MapFileType& type,
                           const QString& suggestedName) override;
    void showFileError(QWidget* parent, const QString& text) override;

private:
    SettingsStore* mSettings;
};

// A filter of the form "description|pattern|..." as Qt's name filters
// ("description (pattern)"), one per pair; a description that already ends in its pattern in
// parentheses is taken as it is.
[[nodiscard]] QStringList qtNameFilters(const char* filter);
