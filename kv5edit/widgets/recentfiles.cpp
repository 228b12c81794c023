/*
 * Runs a file dialog that starts from the path stored for its kind of file and stores the newly
 * chosen one. The kind selects the settings key; prepareFileDialog reads the store before the
 * dialog opens, and rememberFile writes to it only after the user accepts, so cancelling leaves
 * the stored path as it was.
 */
#include "widgets/recentfiles.h"

#include "settings/settingskeys.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const char* keyOf(RecentFileKind kind)
{
    using namespace SettingsKeys;
    switch (kind) {
    case RecentFileKind::Presets:
        return kLastPresetFile;
    case RecentFileKind::Maps:
        return kLastMapFile;
    case RecentFileKind::Firmware:
        return kLastFirmwareFile;
    case RecentFileKind::MidiFiles:
        return kLastMidiFile;
    }
    // Reached only by a value outside the enumeration, which is treated as Presets.
    return kLastPresetFile;
}

QString lastFile(const SettingsStore* settings, RecentFileKind kind)
{
    if (settings == nullptr)
        return {};
    return QString::fromStdString(settings->getString(SettingsKeys::kLastFiles, keyOf(kind), ""));
}

void rememberFile(SettingsStore* settings, RecentFileKind kind, const QString& path)
{
    // The path is stored in absolute form, so it does not depend on the working directory of a
    // later run.
    if (settings != nullptr && !path.isEmpty())
        settings->putString(SettingsKeys::kLastFiles, keyOf(kind),
                            QFileInfo(path).absoluteFilePath().toStdString());
}

void prepareFileDialog(QFileDialog& dialog, const SettingsStore* settings, RecentFileKind kind,
                       const QString& suggestedName)
{
    const QFileInfo last(lastFile(settings, kind));
    // A remembered file that is gone still gives its folder while that folder exists; otherwise
    // the home folder is used.
    const QString folder =
        !last.filePath().isEmpty() && last.dir().exists() ? last.absolutePath() : QDir::homePath();
    // Set before a file is selected: the last file is passed by name alone and needs its folder.
    dialog.setDirectory(folder);
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    else if (last.exists())
        dialog.selectFile(last.fileName());
}

} // namespace

QString chooseRecentFile(QWidget* parent, SettingsStore* settings, RecentFileKind kind,
                         FileDialogMode mode, const QStringList& nameFilters,
                         const QString& defaultSuffix, const QString& suggestedName)
{
    const bool save = mode == FileDialogMode::Save;
    QFileDialog dialog(parent);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(nameFilters);
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    prepareFileDialog(dialog, settings, kind, suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().constFirst();
    rememberFile(settings, kind, path);
    return path;
}
