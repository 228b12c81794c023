/*
 * Asks for preset file names and reports file errors for the window that holds the owner widget.
 * Saving and opening share runDialog(), so both use the same file filter and the same kind of
 * recent files.
 */
#include "sound/presetfiledialogs.h"

#include "widgets/fittitle.h"
#include "widgets/recentfiles.h"

#include <QWidget>

namespace {

QString runDialog(QWidget& owner, SettingsStore* settings, FileDialogMode mode,
                  const QString& suggestedName)
{
    return chooseRecentFile(owner.window(), settings, RecentFileKind::Presets, mode,
                            {QStringLiteral("KV5 Preset File (*.kv5)")}, QStringLiteral("kv5"),
                            suggestedName);
}

} // namespace

QString QtPresetFileDialogs::chooseSaveFile(const QString& suggestedName)
{
    return runDialog(mOwner, mSettings, FileDialogMode::Save, suggestedName);
}

QString QtPresetFileDialogs::chooseOpenFile()
{
    return runDialog(mOwner, mSettings, FileDialogMode::Open, {});
}

void QtPresetFileDialogs::reportFileError(const QString& path, const QString& reason)
{
    // The path stands above the reason, with an empty line between them.
    showWarning(mOwner.window(), mOwner.window()->windowTitle(),
                QStringLiteral("%1\n\n%2").arg(path, reason));
}
