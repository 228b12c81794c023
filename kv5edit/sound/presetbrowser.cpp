/*
 * Lists the preset files of one folder and turns selections, keys and buttons into calls on the
 * sound page and on the files. setFolder() and the folder watcher lead to refresh(), which
 * rebuilds the list from the disk. A change of row sends the preset through audition(), unless
 * mFilling says that the code itself is moving the selection. Saving, renaming and deleting reach
 * the disk through pathOf() and list the folder again after a change. Questions go to a handler in
 * mQuestions where one is set, else to a dialog.
 */
#include "sound/presetbrowser.h"

#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "sound/tabkv5.h"
#include "widgets/dialogunits.h"
#include "widgets/fittitle.h"
#include "widgets/nativefilename.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {

const QString kExtension = QStringLiteral(".kv5");

} // namespace

PresetBrowser::PresetBrowser(TabKV5& soundPage, SettingsStore& settings, QWidget* parent)
    : QWidget(parent), mSoundPage(soundPage), mSettings(settings)
{
    // The font comes first: the units are built from it, and they turn the sizes below into
    // pixels.
    setFont(DialogUnits::templateFont());
    const DialogUnits units(font());
    resize(units.toPixels(QSize(642, 195)));
    mFolderLabel = units.create<QLabel>(this, kIdFolderLabel, {3, 3, 520, 10});
    auto* folder = units.create<QPushButton>(this, kIdFolder, {589, 1, 50, 14},
                                             QStringLiteral("Folder..."));
    mList = units.create<QListWidget>(this, kIdList, {3, 17, 580, 176});
    // The label above shows the folder: a screen reader hears what the list holds.
    mList->setAccessibleName(QStringLiteral("Presets"));
    auto* saveHere = units.create<QPushButton>(this, kIdSaveHere, {589, 17, 50, 14},
                                               QStringLiteral("Save here..."));
    mRename = units.create<QPushButton>(this, kIdRename, {589, 33, 50, 14},
                                        QStringLiteral("Rename..."));
    mDelete = units.create<QPushButton>(this, kIdDelete, {589, 49, 50, 14},
                                        QStringLiteral("Delete..."));
    // In a dialog an auto-default button would take the Enter key, which here belongs to the
    // selected preset.
    for (QPushButton* b : {folder, saveHere, mRename, mDelete}) {
        b->setAutoDefault(false);
    }
    mList->setSelectionMode(QAbstractItemView::SingleSelection);
    mList->installEventFilter(this);

    mFolderLabel->setToolTip(QStringLiteral("The folder whose presets are listed."));
    folder->setToolTip(QStringLiteral("Choose the folder of presets to list."));
    mList->setToolTip(QStringLiteral(
        "The presets of the folder. A click or the arrow keys send a preset to hear it; Enter or a "
        "double click loads it for editing on the KV5 page; Delete deletes it."));
    saveHere->setToolTip(QStringLiteral("Save the sound as a preset in this folder."));
    mRename->setToolTip(QStringLiteral("Give the selected preset another name."));
    mDelete->setToolTip(QStringLiteral("Delete the selected preset file, after asking."));

    connect(folder, &QPushButton::clicked, this, &PresetBrowser::chooseFolder);
    connect(saveHere, &QPushButton::clicked, this, &PresetBrowser::saveHere);
    connect(mRename, &QPushButton::clicked, this, &PresetBrowser::renameSelected);
    connect(mDelete, &QPushButton::clicked, this, &PresetBrowser::deleteSelected);
    // The buttons follow a change of row in any case, but the preset is sent only when the change
    // did not come from refresh() or selectQuietly().
    connect(mList, &QListWidget::currentRowChanged, this, [this] {
        showSelection();
        if (!mFilling) {
            audition();
        }
    });
    connect(mList, &QListWidget::itemActivated, this, [this] { loadForEditing(); });
    connect(&mWatcher, &QFileSystemWatcher::directoryChanged, this, &PresetBrowser::refresh);
    showSelection();
}

void PresetBrowser::initPage(const QString& defaultFolder)
{
    const QString stored = QString::fromStdString(
        mSettings.getString(SettingsKeys::kLibrary, SettingsKeys::kLibraryFolder, ""));
    QString folder = stored.isEmpty() || !QDir(stored).exists() ? defaultFolder : stored;
    // The editor's own folder is made when first used.
    if (folder == defaultFolder) {
        // It must exist before setFolder(), which watches only a folder that is there.
        QDir().mkpath(folder);
    }
    setFolder(folder);
}

void PresetBrowser::setFolder(const QString& folder)
{
    if (!mWatcher.directories().isEmpty()) {
        mWatcher.removePaths(mWatcher.directories());
    }
    mFolder = QDir(folder).absolutePath();
    mSettings.putString(SettingsKeys::kLibrary, SettingsKeys::kLibraryFolder, mFolder.toStdString());
    mFolderLabel->setText(QDir::toNativeSeparators(mFolder));
    if (QDir(mFolder).exists()) {
        mWatcher.addPath(mFolder);
    }
    // Emptied before refresh(), which would otherwise carry the selected name over and select a
    // preset of the same name in the new folder.
    mList->clear();
    refresh();
}

void PresetBrowser::refresh()
{
    const QString selected = nameAt(mList->currentRow());
    // Listed from the folder's own names: a name that is not valid UTF-8 is listed too (Qt's
    // listing leaves it out) and still opens, renames and deletes the file it names.
    QStringList names;
    for (const QString& fileName : listFileNames(mFolder)) {
        // The strict comparison leaves out a file called just ".kv5", whose name would be empty.
        // "Bass.kv5" has 8 characters and loses 4 to give "Bass".
        if (fileName.size() > kExtension.size() &&
            fileName.endsWith(kExtension, Qt::CaseInsensitive))
            names << fileName.chopped(kExtension.size());
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // While this is set, rebuilding the list and putting the selection back do not send a preset.
    mFilling = true;
    mList->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(shownFileName(name), mList);
        // The real name is kept beside the shown text, because the two can differ and pathOf()
        // needs the real one.
        item->setData(Qt::UserRole, name);
        item->setToolTip(QDir::toNativeSeparators(shownFileName(pathOf(name))));
    }
    // A selected preset that is gone gives -1 here, which leaves no row current.
    mList->setCurrentRow(names.indexOf(selected));
    mFilling = false;
    showSelection();
}

// Gives an empty string when there is no such row, including row -1 for no selection. Callers can
// take an empty result as nothing selected because refresh() lists no empty names.
QString PresetBrowser::nameAt(int row) const
{
    const QListWidgetItem* item = mList->item(row);
    return item != nullptr ? item->data(Qt::UserRole).toString() : QString();
}

// The name is joined as it is, so a typed name has to pass isAcceptableName() before a file is
// saved or renamed to this path.
QString PresetBrowser::pathOf(const QString& name) const
{
    return mFolder + QLatin1Char('/') + name + kExtension;
}

bool PresetBrowser::isAcceptableName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        return false;
    }
    // Control characters lie below 0x20: a tab (0x09) or a line break (0x0A) is refused, while a
    // space (0x20) passes.
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20; });
}

void PresetBrowser::showSelection()
{
    const bool any = mList->currentRow() >= 0;
    mRename->setEnabled(any);
    mDelete->setEnabled(any);
}

void PresetBrowser::chooseFolder()
{
    const QString chosen =
        mQuestions.chooseFolder
            ? mQuestions.chooseFolder(mFolder)
            : QFileDialog::getExistingDirectory(window(), QStringLiteral("Folder of presets"), mFolder);
    if (!chosen.isEmpty()) {
        setFolder(chosen);
    }
}

void PresetBrowser::audition()
{
    const QString name = nameAt(mList->currentRow());
    if (!name.isEmpty()) {
        (void)mSoundPage.loadPresetFile(pathOf(name), kAuditionMergeKey);
    }
}

// When "Bass" was just heard and is still unedited, Enter on it only emits editRequested(). If the
// page holds another preset or unsaved edits, the file is loaded first, without the audition's
// merge key.
void PresetBrowser::loadForEditing()
{
    const QString name = nameAt(mList->currentRow());
    if (name.isEmpty()) {
        return;
    }
    // Sent once: a preset heard already is the one to edit.
    if (mSoundPage.presetName() != name || mSoundPage.hasUnsavedEdits()) {
        (void)mSoundPage.loadPresetFile(pathOf(name));
    }
    emit editRequested();
}

QString PresetBrowser::askName(const QString& title, const QString& suggested)
{
    if (mQuestions.askName) {
        return mQuestions.askName(title, suggested);
    }
    // A dialog of its own rather than QInputDialog::getText, which sizes itself to its field
    // and lets the window system cut its title short.
    QInputDialog dialog(window());
    dialog.setWindowTitle(title);
    dialog.setLabelText(QStringLiteral("Name:"));
    dialog.setTextValue(suggested);
    fitTitle(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return QString();
    }
    return dialog.textValue().trimmed();
}

void PresetBrowser::saveHere()
{
    // The same name Save... on the sound page offers: the preset's, else the program's.
    QString suggested = mSoundPage.suggestedPresetName();
    // Numbers are added to the unnumbered name: with "Bass" and "Bass 2" taken, the loop offers
    // "Bass 3", not "Bass 2 3".
    const QString base = suggested;
    for (int n = 2; fileExistsAt(pathOf(suggested)); ++n) {
        suggested = QStringLiteral("%1 %2").arg(base).arg(n);
    }
    const QString name = askName(QStringLiteral("Save preset"), suggested);
    if (name.isEmpty()) {
        return;
    }
    if (!isAcceptableName(name)) {
        warn(QStringLiteral("\"%1\" cannot be a preset's name: it must not be "
                                            "empty, start with a dot or hold a slash.")
                                 .arg(name));
        return;
    }
    if (fileExistsAt(pathOf(name)) &&
        !confirm(QStringLiteral("Replace the preset \"%1\"?").arg(name))) {
        return;
    }
    if (mSoundPage.savePresetFile(pathOf(name))) {
        // refresh() keeps the earlier selection by name, so the saved preset is selected
        // afterwards, without sending a sound the page already holds.
        refresh();
        selectQuietly(name);
    }
}

void PresetBrowser::warn(const QString& problem)
{
    if (mQuestions.warn) {
        mQuestions.warn(problem);
    } else {
        showWarning(window(), window()->windowTitle(), problem);
    }
}

bool PresetBrowser::confirm(const QString& question)
{
    if (mQuestions.confirm) {
        return mQuestions.confirm(question);
    }
    return askYesNo(window(), window()->windowTitle(), question);
}

// The row change is signalled inside setCurrentRow(), so the flag has to be up around the loop. A
// name that is not listed leaves the selection alone.
void PresetBrowser::selectQuietly(const QString& name)
{
    mFilling = true;
    for (int row = 0; row < mList->count(); ++row) {
        if (nameAt(row) == name) {
            mList->setCurrentRow(row);
            break;
        }
    }
    mFilling = false;
}

void PresetBrowser::renameSelected()
{
    // Kept as a copy: while the dialog is open the watcher can call refresh(), and the row may
    // then hold another preset.
    const QString old = nameAt(mList->currentRow());
    if (old.isEmpty()) {
        return;
    }
    const QString name = askName(QStringLiteral("Rename preset"), old);
    if (name.isEmpty() || name == old) {
        return;
    }
    // The rename itself is the last condition of the chain, so it is tried only with an acceptable
    // name that is free. A problem still empty afterwards means the file has its new name.
    QString problem;
    if (!isAcceptableName(name)) {
        problem = QStringLiteral("\"%1\" cannot be a preset's name: it must not be empty, start "
                                 "with a dot or hold a slash.")
                      .arg(name);
    } else if (fileExistsAt(pathOf(name))) {
        problem = QStringLiteral("A preset \"%1\" is there already.").arg(name);
    } else if (!renameFileAt(pathOf(old), pathOf(name))) {
        problem = QStringLiteral("\"%1\" could not be renamed.").arg(shownFileName(old));
    }
    if (!problem.isEmpty()) {
        warn(problem);
        return;
    }
    mSoundPage.presetFileMoved(pathOf(old), pathOf(name));
    // The old name is gone from the folder, so refresh() ends with no selection and the new name
    // is selected afterwards.
    refresh();
    selectQuietly(name);
}

void PresetBrowser::deleteSelected()
{
    const QString name = nameAt(mList->currentRow());
    if (name.isEmpty()) {
        return;
    }
    const QString question =
        QStringLiteral("Delete the preset \"%1\"? The file is removed from the folder.")
            .arg(shownFileName(name));
    if (!confirm(question)) {
        return;
    }
    if (!removeFileAt(pathOf(name))) {
        warn(QStringLiteral("\"%1\" could not be deleted.").arg(shownFileName(name)));
    } else {
        mSoundPage.presetFileMoved(pathOf(name), QString());
    }
    // Listed again after a failure too, since another program may have removed the file meanwhile.
    refresh();
}

bool PresetBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete) {
            deleteSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
