#pragma once
// File dialogs that open where the user was last: one remembered file per kind of file, kept in
// the settings store across runs. A save dialog offers a suggested name in that folder, an
// open dialog selects the file chosen last.
#include <QString>

class QFileDialog;
class SettingsStore;

enum class RecentFileKind
{
    Presets,
    Maps,
    Firmware,
    MidiFiles,
};

// The file chosen last for a kind; empty when none (or without a store).
[[nodiscard]] QString lastFile(const SettingsStore* settings, RecentFileKind kind);
void rememberFile(SettingsStore* settings, RecentFileKind kind, const QString& path);
// Points the dialog at the folder of the last file of its kind (the home folder at first) and
// offers suggestedName, or the last file's own name when there is no suggestion.
void prepareFileDialog(QFileDialog& dialog, const SettingsStore* settings, RecentFileKind kind,
                       const QString& suggestedName);
