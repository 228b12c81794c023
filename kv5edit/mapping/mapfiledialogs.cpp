/*
 * Puts the desktop's file dialogs and warning box behind the mapping page's dialog interface.
 * Opening and saving share one helper, which turns a map file type into Qt name filters and passes
 * the settings store along so that the recent folder can be found.
 */
#include "mapping/mapfiledialogs.h"

#include "mapping/mapfile.h"
#include "widgets/fittitle.h"
#include "widgets/recentfiles.h"

#include <QStringList>
#include <QWidget>

namespace {

QString runFileDialog(QWidget* parent, SettingsStore* settings, const MapFileType& type,
                      FileDialogMode mode, const QString& suggestedName)
{
    return chooseRecentFile(parent, settings, RecentFileKind::Maps, mode,
                            qtNameFilters(type.filter), QString::fromLatin1(type.defaultExtension),
                            suggestedName);
}

} // namespace

QString QtMapFileDialogs::chooseOpenFile(QWidget* parent, const MapFileType& type)
{
    return runFileDialog(parent, mSettings, type, FileDialogMode::Open, {});
}

QString QtMapFileDialogs::chooseSaveFile(QWidget* parent, const MapFileType& type,
                                         const QString& suggestedName)
{
    // A save dialog asks before it replaces an existing file.
    return runFileDialog(parent, mSettings, type, FileDialogMode::Save, suggestedName);
}

void QtMapFileDialogs::showFileError(QWidget* parent, const QString& text)
{
    const QString title = parent != nullptr ? parent->windowTitle() : QString();
    showWarning(parent, title, text);
}

QStringList qtNameFilters(const char* filter)
{
    QStringList result;
    const QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
    // The step is a whole pair, and the empty part after a closing bar never starts one: "A|*.a|"
    // splits into three parts, so i = 0 runs and i = 2 stops because 3 < 3 fails.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty())
            break;
        // The desktop separates patterns with blanks where the filter text uses semicolons.
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // "Maps|*.a;*.b" becomes "Maps (*.a *.b)", while "KV5 Map File(*.kv5_map)" already ends in
        // its suffix and stays unchanged.
        const QString suffix = QLatin1Char('(') + patterns + QLatin1Char(')');
        result.append(description.endsWith(suffix) ? description
                                                   : description + QLatin1Char(' ') + suffix);
    }
    return result;
}
