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
    return kLastPresetFile;
}

} // namespace

QString lastFile(const SettingsStore* settings, RecentFileKind kind)
{
    if (settings == nullptr)
        return {};
    return QString::fromStdString(settings->getString(SettingsKeys::kLastFiles, keyOf(kind), ""));
}

void rememberFile(SettingsStore* settings, RecentFileKind kind, const QString& path)
{
    if (settings != nullptr && !path.isEmpty())
        settings->putString(SettingsKeys::kLastFiles, keyOf(kind),
                            QFileInfo(path).absoluteFilePath().toStdString());
}

void prepareFileDialog(QFileDialog& dialog, const SettingsStore* settings, RecentFileKind kind,
                       const QString& suggestedName)
{
    const QFileInfo last(lastFile(settings, kind));
    const QString folder =
        !last.filePath().isEmpty() && last.dir().exists() ? last.absolutePath() : QDir::homePath();
    dialog.setDirectory(folder);
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    else if (last.exists())
        dialog.selectFile(last.fileName());
}
