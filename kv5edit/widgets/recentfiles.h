#pragma once
// File dialogs that open where the user was last: one remembered file per kind of file, kept in
// the settings store across runs. A save dialog offers a suggested name in that folder, an
// open dialog selects the file chosen last.
#include <QString>
#include <QStringList>

class QWidget;
class SettingsStore;

enum class RecentFileKind
{
    Presets,
    Maps,
    Firmware,
    MidiFiles,
};

enum class FileDialogMode
{
    Open, // an existing file
    Save, // any name; a save dialog asks before it replaces a file
};

// Asks for a file of a kind in the folder of the last one (the home folder at first),
// offering suggestedName, or the last file's own name when there is no suggestion; a saved
// name without a suffix gets defaultSuffix. Remembers the file chosen (settings may be null:
// nothing is remembered). Empty when the user cancels.
[[nodiscard]] QString chooseRecentFile(QWidget* parent, SettingsStore* settings,
                                       RecentFileKind kind, FileDialogMode mode,
                                       const QStringList& nameFilters,
                                       const QString& defaultSuffix = {},
                                       const QString& suggestedName = {});
