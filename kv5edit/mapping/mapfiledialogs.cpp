#include "mapping/mapfiledialogs.h"

#include "mapping/mapfile.h"
#include "widgets/recentfiles.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

QString runFileDialog(QWidget* parent, SettingsStore* settings, const MapFileType& type,
                      QFileDialog::AcceptMode mode, const QString& suggestedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilters(qtNameFilters(type.filter));
    dialog.setDefaultSuffix(QString::fromLatin1(type.defaultExtension));
    prepareFileDialog(dialog, settings, RecentFileKind::Maps, suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().constFirst();
    rememberFile(settings, RecentFileKind::Maps, path);
    return path;
}

} // namespace

QString QtMapFileDialogs::chooseOpenFile(QWidget* parent, const MapFileType& type)
{
    return runFileDialog(parent, mSettings, type, QFileDialog::AcceptOpen, {});
}

QString QtMapFileDialogs::chooseSaveFile(QWidget* parent, const MapFileType& type,
                                        const QString& suggestedName)
{
    // A save dialog asks before it replaces an existing file.
    return runFileDialog(parent, mSettings, type, QFileDialog::AcceptSave, suggestedName);
}

void QtMapFileDialogs::showFileError(QWidget* parent, const QString& text)
{
    const QString title = parent != nullptr ? parent->windowTitle() : QString();
    QMessageBox::warning(parent, title, text);
}

QStringList qtNameFilters(const char* filter)
{
    QStringList result;
    const QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty())
            break;
        // The desktop separates patterns with blanks where the filter text uses semicolons.
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString suffix = QLatin1Char('(') + patterns + QLatin1Char(')');
        result.append(description.endsWith(suffix) ? description
                                                   : description + QLatin1Char(' ') + suffix);
    }
    return result;
}
