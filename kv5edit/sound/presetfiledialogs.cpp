#include "sound/presetfiledialogs.h"

#include "widgets/recentfiles.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

namespace {

QString runDialog(QWidget& owner, SettingsStore* settings, QFileDialog::AcceptMode mode,
                  const QString& suggestedName)
{
    QFileDialog dialog(owner.window());
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                       : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("kv5"));
    dialog.setNameFilter(QStringLiteral("KV5 Preset File (*.kv5)"));
    prepareFileDialog(dialog, settings, RecentFileKind::Presets, suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString path = dialog.selectedFiles().constFirst();
    rememberFile(settings, RecentFileKind::Presets, path);
    return path;
}

} // namespace

QString QtPresetFileDialogs::chooseSaveFile(const QString& suggestedName)
{
    return runDialog(mOwner, mSettings, QFileDialog::AcceptSave, suggestedName);
}

QString QtPresetFileDialogs::chooseOpenFile()
{
    return runDialog(mOwner, mSettings, QFileDialog::AcceptOpen, {});
}

void QtPresetFileDialogs::reportFileError(const QString& path, const QString& reason)
{
    QMessageBox::warning(mOwner.window(), mOwner.window()->windowTitle(),
                         QStringLiteral("%1\n\n%2").arg(path, reason));
}
