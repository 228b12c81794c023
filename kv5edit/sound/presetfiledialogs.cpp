#include "sound/presetfiledialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

namespace {

QString runDialog(QWidget& owner, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(owner.window());
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                       : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("kv5"));
    dialog.setNameFilter(QStringLiteral("KV5 Preset File (*.kv5)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QtPresetFileDialogs::chooseSaveFile()
{
    return runDialog(mOwner, QFileDialog::AcceptSave);
}

QString QtPresetFileDialogs::chooseOpenFile()
{
    return runDialog(mOwner, QFileDialog::AcceptOpen);
}

void QtPresetFileDialogs::reportFileError(const QString& path, const QString& reason)
{
    QMessageBox::warning(mOwner.window(), mOwner.window()->windowTitle(),
                         QStringLiteral("%1\n\n%2").arg(path, reason));
}
