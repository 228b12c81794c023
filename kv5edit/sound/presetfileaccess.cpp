/*
 * Connects the file commands with the dialogs and the preset files. The choose methods return a
 * path, which the caller passes to read() or write(). A failure is reported to the user there and
 * returned as false.
 */
#include "sound/presetfileaccess.h"

#include "common/noticesink.h"
#include "sound/presetfile.h"
#include "sound/presetfiledialogs.h"
#include "widgets/nativefilename.h"

#include "ovcore/debug.h"

#include <QFile>
#include <QFileInfo>

PresetFileAccess::PresetFileAccess(QWidget& owner, SettingsStore& settings, NoticeSink& notices)
    : mOwner(owner), mSettings(settings), mNotices(notices)
{
}

// Defined here because the header only declares PresetFileDialogs, and destroying mOwnDialogs
// needs the complete type.
PresetFileAccess::~PresetFileAccess() = default;

void PresetFileAccess::setDialogs(PresetFileDialogs* dialogs)
{
    mDialogs = dialogs;
}

// Dialogs given to setDialogs() win and are not owned, so they must outlive their use here.
// Otherwise the platform's dialogs are made on first use and kept.
PresetFileDialogs& PresetFileAccess::dialogs()
{
    if (mDialogs != nullptr) {
        return *mDialogs;
    }
    if (!mOwnDialogs) {
        mOwnDialogs = std::make_unique<QtPresetFileDialogs>(mOwner, &mSettings);
    }
    return *mOwnDialogs;
}

QString PresetFileAccess::chooseSaveFile(const QString& suggestedName)
{
    return dialogs().chooseSaveFile(suggestedName);
}

QString PresetFileAccess::chooseOpenFile()
{
    return dialogs().chooseOpenFile();
}

bool PresetFileAccess::write(const QString& path, const KV5Data& program)
{
    const FileResult result = writePresetFile(encodeFileName(path), program);
    if (!result.ok) {
        Debug::print("cannot write preset file %s: %s\n", qPrintable(path), result.error.c_str());
        dialogs().reportFileError(path, QString::fromStdString(result.error));
        return false;
    }
    return true;
}

bool PresetFileAccess::read(const QString& path, KV5Data& program)
{
    const PresetLoadResult result = readPresetFile(encodeFileName(path), program);
    switch (result.status) {
    case PresetStatus::Loaded:
        return true;
    case PresetStatus::FileError:
        dialogs().reportFileError(path, QString::fromStdString(result.reason()));
        return false;
    case PresetStatus::TooShort:
    case PresetStatus::NotAPreset:
        // The notice names the file without its folder, as in "bass.kv5: The file is not a KV5
        // preset."
        mNotices.showNotice(QFileInfo(path).fileName().toStdString() + ": " + result.reason());
        return false;
    }
    return false;
}
