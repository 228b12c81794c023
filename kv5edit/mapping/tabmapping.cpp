/*
 * Shows the controller map as a list in which the row number is the controller number, and changes
 * it by menu, learn mode, file or reset. A change goes to the shared ControllerMap first, then to
 * the list, and is then recorded in the history, which takes its copy from the map. Undo and redo
 * go the other way: entries from the history are put back into the map and the list is refreshed,
 * with no new step recorded. The selected firmware is asked for anew at each action, since it can
 * change while the map stays as it was. Call initPage before the page is used: the constructor
 * only builds empty rows.
 */
#include "mapping/tabmapping.h"

#include "common/fileio.h"
#include "common/noticesink.h"
#include "firmware/firmwareentry.h"
#include "mapping/controllermap.h"
#include "mapping/mapfile.h"
#include "mapping/mapfiledialogs.h"
#include "midi/midiclock.h"
#include "widgets/dialogunits.h"
#include "widgets/fixedfontchoice.h"
#include "widgets/ocheckbox.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace {

// Template 5, in dialog units.
const QSize kPageSize(642, 195);
const QRect kLoadRect(589, 2, 50, 14);
const QRect kSaveRect(589, 18, 50, 14);
const QRect kResetRect(589, 34, 50, 14);
const QRect kLearnRect(589, 50, 32, 10);
const QRect kListRect(0, 0, 582, 195);
const QRect kUndoRect(589, 66, 50, 14);
const QRect kRedoRect(589, 82, 50, 14);
// The hint fills the strip below redo, in dialog units: redo ends at 82 + 14 = 96, and the hint
// runs from 102 to 192 within the page height of 195. Its right edge, 587 + 54 = 641, stays inside
// the width of 642.
const QRect kLearnHintRect(587, 102, 54, 90);
// Steps of learn mode join per controller: this plus its number.
constexpr int kLearnMergeKey = 1000;

// One column of the list and the height of its font.
const QSize kColumnSize(145, 10);

// A font of the family (empty: the system's fixed font) at a pixel size, normal weight.
QFont fontOf(const std::string& family, int pixelSize)
{
    QFont font = family.empty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                : QFont(QString::fromStdString(family));
    // The size is set in pixels, not points, because it comes from a dialog-unit height already
    // converted to pixels.
    font.setWeight(QFont::Normal);
    font.setPixelSize(pixelSize);
    return font;
}

// The list's font: one whose glyphs are really of one width, so that the numbers and names
// line up in their columns.
QFont monospacedFont(int pixelSize)
{
    const QStringList installed = QFontDatabase::families();
    // The chooser calls back with family names and gets the measured widths of the probe glyphs.
    // The name it settles on may be empty, which fontOf turns into the system's fixed font.
    const std::string family = chooseFixedFontFamily([&](const std::string& name) {
        // Qt quietly substitutes another font for a family that is not installed, and its widths
        // would then be measured under the wrong name. No value tells the chooser that the family
        // is missing.
        if (!name.empty() && !installed.contains(QString::fromStdString(name), Qt::CaseInsensitive))
            return std::optional<GlyphAdvances>();
        const QFontMetrics metrics(fontOf(name, pixelSize));
        GlyphAdvances advances{};
        for (size_t i = 0; i < kWidthProbeGlyphs.size(); ++i)
            advances[i] = metrics.horizontalAdvance(QLatin1Char(kWidthProbeGlyphs[i]));
        return std::optional<GlyphAdvances>(advances);
    });
    return fontOf(family, pixelSize);
}

// Both a missing function and a function without a hint give an empty string, which clears a
// tooltip left from an earlier assignment.
QString hintOf(const ControllerFunction* function)
{
    return function != nullptr && function->hint != nullptr ? QString::fromLatin1(function->hint)
                                                            : QString();
}

} // namespace

TabMapping::TabMapping(ControllerMap& map, SelectedFirmware selectedFirmware, NoticeSink& notices,
                       QWidget* parent, MapFileDialogs* dialogs)
    : QWidget(parent), mMap(map), mSelectedFirmware(std::move(selectedFirmware)), mNotices(notices),
      mDialogs(dialogs)
{
    // mOwnDialogs is filled only when the caller passes no dialogs. rememberFolders relies on this
    // to tell the page's own dialogs from borrowed ones, which the caller must keep alive as long
    // as the page.
    if (mDialogs == nullptr) {
        mOwnDialogs = std::make_unique<QtMapFileDialogs>();
        mDialogs = mOwnDialogs.get();
    }
    createControls();
}

TabMapping::~TabMapping() = default;

void TabMapping::createControls()
{
    // The font must be set before the units are made, because the conversion of every rectangle
    // below is based on it.
    setFont(DialogUnits::templateFont());
    const DialogUnits units(font());
    resize(units.toPixels(kPageSize));

    mLoad = units.create<QPushButton>(this, kIdLoad, kLoadRect, QStringLiteral("load..."));
    mSave = units.create<QPushButton>(this, kIdSave, kSaveRect, QStringLiteral("save..."));
    mReset = units.create<QPushButton>(this, kIdReset, kResetRect, QStringLiteral("reset"));
    mLearnBox = units.create<OCheckBox>(this, kIdLearn, kLearnRect, QStringLiteral("learn"));
    mList = units.create<QListWidget>(this, kIdList, kListRect);
    // No label stands beside the list: a screen reader hears what it holds.
    mList->setAccessibleName(QStringLiteral("Controller map"));
    mUndo = units.create<QPushButton>(this, kIdUndo, kUndoRect, QStringLiteral("undo"));
    mRedo = units.create<QPushButton>(this, kIdRedo, kRedoRect, QStringLiteral("redo"));

    mLoad->setToolTip(QStringLiteral("Load a map file of the selected firmware's family."));
    mSave->setToolTip(QStringLiteral("Save the map as a file for the selected firmware's family."));
    mReset->setToolTip(QStringLiteral("Take the map stored in the selected firmware again."));
    mLearnBox->setToolTip(QStringLiteral(
        "Move a controller on your keyboard: its row is selected and its value picks the function "
        "(127 the first, 0 none)."));
    mList->setToolTip(QStringLiteral(
        "The 128 MIDI controllers and the function each drives; double-click one to choose."));
    // Learn mode is not found by its caption alone: how it works stays in view below the
    // buttons, where the page has room.
    auto* learnHint = new QLabel(
        QStringLiteral("Tick learn, then turn a knob of your keyboard: it picks its own row, "
                       "and its position picks the function."),
        this);
    learnHint->setObjectName(QStringLiteral("learnHint"));
    learnHint->setWordWrap(true);
    learnHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    learnHint->setGeometry(units.toPixels(kLearnHintRect));
    learnHint->setToolTip(mLearnBox->toolTip());
    mUndo->setToolTip(QStringLiteral("Take back the last change of the map (Ctrl+Z)."));
    mRedo->setToolTip(QStringLiteral("Make the change taken back again (Ctrl+Shift+Z or Ctrl+Y)."));
    connect(mUndo, &QPushButton::clicked, this, &TabMapping::undo);
    connect(mRedo, &QPushButton::clicked, this, &TabMapping::redo);
    // Redo has two key sequences, so three shortcuts serve two actions. They are kept in
    // mShortcuts so that leaveKeysToWindow can switch them off.
    for (const auto& [keys, action] :
         {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Z), &TabMapping::undo},
          std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TabMapping::redo},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_Y), &TabMapping::redo}}) {
        auto* shortcut = new QShortcut(keys, this);
        // The keys work only while the focus is on the page or one of its children, so other pages
        // can use the same keys.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        mShortcuts.push_back(shortcut);
    }

    // A list in list mode: items run down the columns, the columns scroll sideways.
    mList->setViewMode(QListView::ListMode);
    mList->setFlow(QListView::TopToBottom);
    // Wrapping is what makes the top-to-bottom flow start a new column at the lower edge. Without
    // it the list would be one long column.
    mList->setWrapping(true);
    mList->setResizeMode(QListView::Adjust);
    mList->setUniformItemSizes(true);
    mList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting would break the rule that row n is controller n, on which showItem, the menu and
    // learn mode rely.
    mList->setSortingEnabled(false);
    mList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows are created once and are never added or removed later; a refresh only changes their
    // texts and tooltips.
    for (int n = 0; n < ControllerMap::kEntryCount; ++n)
        mList->addItem(QString());
    // Mouse events of an item view arrive at its viewport, key events at the list itself, so the
    // filter is installed on both.
    mList->viewport()->installEventFilter(this);
    // From the keyboard, Space, the menu key or Shift+F10 open the same menu for the current
    // controller (Enter keeps doing nothing on the page).
    mList->installEventFilter(this);

    connect(mLoad, &QPushButton::clicked, this, &TabMapping::load);
    connect(mSave, &QPushButton::clicked, this, &TabMapping::save);
    connect(mReset, &QPushButton::clicked, this, &TabMapping::reset);
    connect(mLearnBox, &QCheckBox::clicked, this, &TabMapping::toggleLearn);
}

void TabMapping::initPage()
{
    applyDialogBackground(*this);
    applyDialogColours(*mLearnBox);

    const DialogUnits units(font());
    const QSize column = units.toPixels(kColumnSize);
    // The converted height is the font's line height, as the template's font asks; the
    // column widens where this font would cut the longest line short.
    QFont listFont = monospacedFont(column.height());
    int pixelSize = column.height();
    // Shrinks the font one pixel at a time until its real line height fits the row, but not below
    // 6 pixels, so a font with tall line spacing still stays readable.
    while (pixelSize > 6 && QFontMetrics(listFont).height() > column.height())
        listFont.setPixelSize(--pixelSize);
    mList->setFont(listFont);
    const QFontMetrics metrics(listFont);
    // One less than the text size leaves out the terminating null. In a fixed-width font the width
    // of "M" stands for every character, so this is the widest line possible; two more characters
    // are added below as a gap between columns.
    const int longestLine = metrics.horizontalAdvance(QLatin1Char('M')) *
                            static_cast<int>(ControllerMap::kEntryTextSize - 1);
    mList->setGridSize(QSize(std::max(column.width(), longestLine + metrics.averageCharWidth() * 2),
                             metrics.height() + 2));

    // The flag and the box are cleared together, and before the refresh, so the page starts with
    // learn mode off whatever it was before.
    mLearn = false;
    mLearnBox->setChecked(false);
    onMapReloaded();
}

void TabMapping::onMapReloaded()
{
    // The history is reset before the list is refreshed, because refreshList ends by setting the
    // undo and redo buttons from it.
    mHistory.reset(mMap.entries());
    refreshList();
}

void TabMapping::rememberFolders(SettingsStore& settings)
{
    // Dialogs passed in by the caller are left alone. Replacing the page's own object destroys the
    // old one, so mDialogs must be pointed at the new one at once. The new object keeps the
    // address of settings, which must therefore outlive the page.
    if (mOwnDialogs) {
        mOwnDialogs = std::make_unique<QtMapFileDialogs>(&settings);
        mDialogs = mOwnDialogs.get();
    }
}

// Call this after the map has changed: the step is taken from the map as it is now. Steps with the
// same merge key may join into one, while kNoMerge keeps a step on its own.
void TabMapping::recordStep(int mergeKey)
{
    (void)mHistory.record(mMap.entries(), mergeKey, steadyNowMicroseconds());
    showUndoState();
}

void TabMapping::undo()
{
    // With nothing to take back the history returns no entries, and the map and list stay
    // untouched. This also covers the shortcut, which works even while the button is disabled.
    if (const auto entries = mHistory.undo())
        restoreMap(*entries);
}

void TabMapping::redo()
{
    if (const auto entries = mHistory.redo())
        restoreMap(*entries);
}

void TabMapping::restoreMap(const std::array<int32_t, ControllerMap::kEntryCount>& entries)
{
    mMap.restoreEntries(entries);
    refreshList();
}

// When two enabled shortcuts share a key sequence in reach of the focus, Qt treats the key as
// ambiguous and activates neither. A window that has its own undo keys must therefore call this.
void TabMapping::leaveKeysToWindow()
{
    for (QShortcut* s : mShortcuts)
        s->setEnabled(false);
}

bool TabMapping::hasUnsavedEdits() const
{
    return !mHistory.isClean();
}

void TabMapping::showUndoState()
{
    mUndo->setEnabled(mHistory.canUndo());
    mRedo->setEnabled(mHistory.canRedo());
}

void TabMapping::refreshList()
{
    for (int n = 0; n < ControllerMap::kEntryCount; ++n)
        showItem(n);
    // Without a function table there is nothing to learn, so the box is unticked as well as
    // disabled. mLearn is cleared too, because setChecked does not emit clicked and toggleLearn
    // does not run.
    if (mMap.rowCount() > 0) {
        mLearnBox->setEnabled(true);
    } else {
        mLearnBox->setChecked(false);
        mLearnBox->setEnabled(false);
        mLearn = false;
    }
    // Map files belong to the firmware families with a map.
    const bool files = mapFileType() != nullptr;
    mLoad->setEnabled(files);
    mSave->setEnabled(files);
    showUndoState();
}

// The return value says whether the message was used up, not whether the map changed. While
// learning, a number or value out of range and a map without rows also return true, so the caller
// does not handle the message further.
bool TabMapping::learnControlChange(int controller, int value)
{
    if (!mLearn)
        return false;
    // The box can be unticked by code without toggleLearn running, so the flag follows the box
    // here before anything is changed.
    if (!mLearnBox->isChecked()) {
        mLearn = false;
        return false;
    }
    // Learning on a page the user cannot see would change the map behind the user's back.
    if (!isVisible()) {
        mLearn = false;
        mLearnBox->setChecked(false);
        return false;
    }
    if (controller < 0 || controller >= ControllerMap::kEntryCount || value < 0 || value > 127)
        return true;

    const int n = mMap.rowCount();
    if (n > 0) {
        mList->setCurrentRow(controller);
        mList->scrollToItem(mList->item(controller));
        // Value 127 picks the first row, value 0 the last ("-", unassigned).
        const int position = std::clamp(((127 - value) * n) / 128, 0, n - 1);
        if (mMap.setEntryFromRow(controller, position)) {
            showItem(controller);
            // The key holds the controller number, so a sweep of controller 7 records under 1007
            // and does not join with steps of controller 8 under 1008.
            recordStep(kLearnMergeKey + controller);
        }
    }
    return true;
}

void TabMapping::toggleLearn()
{
    // The flag decides and the box is set to match it. Calling setChecked here is no loop, since
    // only a user's click emits clicked.
    mLearn = !mLearn;
    mLearnBox->setChecked(mLearn);
}

void TabMapping::reset()
{
    // The table has to be noted before the load replaces it; comparing it afterwards shows whether
    // the family changed.
    const ControllerFunction* tableBefore = mMap.table();
    const FirmwareEntry* entry = mSelectedFirmware ? mSelectedFirmware() : nullptr;
    if (entry != nullptr) {
        // The size stored in the entry is limited to the range from 0 to the image capacity, so a
        // negative or oversized value cannot make the span reach past the image.
        const size_t size =
            static_cast<size_t>(std::clamp(entry->imageSize, 0, kFirmwareImageSize));
        mMap.loadFromImage(entry->type, std::span<const uint8_t>(entry->image.data(), size));
    } else {
        // With no firmware selected the map is loaded as type 0 from no bytes, instead of keeping
        // the map of an earlier selection.
        mMap.loadFromImage(0, {});
    }
    // The same family's map again is a step; another family's starts anew.
    if (mMap.table() == tableBefore)
        recordStep(EditHistory<int>::kNoMerge);
    else
        mHistory.reset(mMap.entries());
    refreshList();
}

bool TabMapping::save()
{
    // Checked again here although the button may be disabled: the selection can have changed since
    // the last refresh, and save can be called from outside the page.
    const MapFileType* type = mapFileType();
    if (type == nullptr) {
        mNotices.showNotice(noMapFilesReason("saved"));
        return false;
    }
    const FirmwareEntry* entry = mSelectedFirmware ? mSelectedFirmware() : nullptr;
    const QString path = mDialogs->chooseSaveFile(
        window(), *type,
        entry != nullptr ? QString::fromUtf8(entry->displayName) : QStringLiteral("Controller map"));
    if (path.isEmpty())
        return false;
    // The path is converted to the file system's own encoding. The reason that comes back contains
    // these bytes, so it is decoded as local 8-bit text below.
    const MapFileResult written = writeMapFile(QFile::encodeName(path).toStdString(), mMap);
    if (!written.ok) {
        mDialogs->showFileError(window(), QString::fromLocal8Bit(written.reason.c_str()));
        return false;
    }
    // Only a completed write marks the map clean. After a cancel or a failure hasUnsavedEdits
    // answers as before, and the false result lets the caller stop.
    mHistory.markClean();
    return true;
}

void TabMapping::load()
{
    const MapFileType* type = mapFileType();
    if (type == nullptr) {
        mNotices.showNotice(noMapFilesReason("loaded"));
        return;
    }
    const QString path = mDialogs->chooseOpenFile(window(), *type);
    if (path.isEmpty())
        return;

    // One byte more than a map, so that a longer file is told apart from a map.
    std::vector<uint8_t> bytes;
    const FileResult read =
        readFileBytes(QFile::encodeName(path).toStdString(), ControllerMap::kEntryCount + 1, bytes);
    // A file that cannot be read is reported in a box, while a readable file with the wrong
    // content only gives a notice. The map stays unchanged in both cases.
    if (!read.ok) {
        mDialogs->showFileError(window(),
                                QStringLiteral("Cannot read %1: %2")
                                    .arg(path, QString::fromLocal8Bit(read.error.c_str())));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (bytes.size() != static_cast<size_t>(ControllerMap::kEntryCount)) {
        mNotices.showNotice(
            QStringLiteral("%1 is not a controller map: a map file holds exactly 128 bytes.")
                .arg(name)
                .toStdString());
    } else if (!mMap.loadFromBytes(bytes)) {
        mNotices.showNotice(QStringLiteral("%1 does not fit the selected firmware: not every "
                                           "byte is one of its function codes.")
                                .arg(name)
                                .toStdString());
    } else {
        // The step is recorded before the clean mark is set, so that the mark belongs to the
        // loaded map and not to the one before it.
        recordStep(EditHistory<int>::kNoMerge);
        // The map is as in its file.
        mHistory.markClean();
    }
    refreshList();
}

// A row of -1 still opens the menu, but the choice is then dropped by the range check after it
// closes.
void TabMapping::menuEdit(int row, const QPoint& globalPos)
{
    // Without a function table there is nothing to choose from.
    if (mMap.rowCount() == 0)
        return;
    QMenu menu(this);
    menu.setToolTipsVisible(true);
    const ControllerFunction* current = mMap.entryRow(row);
    for (int k = 0; k < mMap.rowCount(); ++k) {
        const ControllerFunction* function = mMap.rowAt(k);
        // "PWM 1 & 2" keeps its ampersand instead of underlining the blank after it.
        QString text = QString::fromLatin1(function->name);
        // Each action carries its table position plus the base, so position 3 is stored as 1003
        // and the base is taken off again after the choice.
        QAction* action = menu.addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setData(kFirstMenuId + k);
        action->setToolTip(hintOf(function));
        // Rows are compared by address, not by name, so the check mark goes to the very table row
        // that the entry resolves to.
        if (function == current) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    const QAction* chosen = menu.exec(globalPos);
    if (chosen == nullptr || row < 0 || row >= ControllerMap::kEntryCount)
        return;
    const ControllerFunction* function = mMap.rowAt(chosen->data().toInt() - kFirstMenuId);
    // The item is redrawn and a step recorded only when the map reports success, so a refused code
    // leaves no empty step in the history.
    if (function != nullptr && mMap.setEntryCode(row, function->code)) {
        showItem(row);
        recordStep(EditHistory<int>::kNoMerge);
    }
}

bool TabMapping::isMenuRequestFromKeyboard(const QEvent& event)
{
    // A context menu event also comes from a right click; only one caused by the keyboard counts
    // here.
    if (event.type() == QEvent::ContextMenu)
        return static_cast<const QContextMenuEvent&>(event).reason() == QContextMenuEvent::Keyboard;
    if (event.type() != QEvent::KeyPress)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    // Shift is left out of this test because Shift+F10 needs it. Combinations such as Ctrl+Space
    // are passed on.
    if ((key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
        return false;
    return key.key() == Qt::Key_Space || key.key() == Qt::Key_Menu ||
           (key.key() == Qt::Key_F10 && (key.modifiers() & Qt::ShiftModifier) != 0);
}

bool TabMapping::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = mList->indexAt(pos);
        // A double-click beside the items gives -1. The position is relative to the viewport, so
        // the viewport and not the list must convert it to screen coordinates.
        menuEdit(index.isValid() ? index.row() : -1, mList->viewport()->mapToGlobal(pos));
        return true;
    }
    if (watched == mList && isMenuRequestFromKeyboard(*event)) {
        const int row = mList->currentRow();
        if (row >= 0) {
            // The menu opens at the lower left corner of the current item, as there is no mouse
            // position to use. Item rectangles are in viewport coordinates too.
            const QRect item = mList->visualItemRect(mList->item(row));
            menuEdit(row, mList->viewport()->mapToGlobal(item.bottomLeft()));
        }
        // The event is consumed even when no row is current, so the list never acts on these keys
        // itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TabMapping::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape do nothing on the page: neither may close the editor from here.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Accepting the event stops Qt from passing it to the parent, where a dialog would take
        // Enter or Escape as its own.
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TabMapping::showItem(int controller)
{
    QListWidgetItem* item = mList->item(controller);
    if (item == nullptr)
        return;
    std::array<char, ControllerMap::kEntryTextSize> text{};
    // When the map has no text for the controller the item is emptied, so no line from an earlier
    // map remains.
    item->setText(mMap.entryText(controller, text) ? QString::fromLatin1(text.data()) : QString());
    item->setToolTip(hintOf(mMap.entryRow(controller)));
}

// Meant to be called after mapFileType returned nullptr. It goes through the same causes in turn:
// no firmware, a type without map files, and last a map read for another family. That last text
// would be wrong if none of them held.
std::string TabMapping::noMapFilesReason(const char* action) const
{
    const FirmwareEntry* entry = mSelectedFirmware ? mSelectedFirmware() : nullptr;
    const std::string what = std::string("No map file can be ") + action + ": ";
    if (entry == nullptr)
        return what + "no firmware is selected on the Settings page.";
    if (mapFileTypeFor(entry->type) == nullptr)
        return what + "the firmware \"" + entry->displayName + "\" has no controller map.";
    return what + "the list does not show the map of \"" + entry->displayName +
           "\"; press reset to read it.";
}

const MapFileType* TabMapping::mapFileType() const
{
    // Comparing tables and not types lets a map stay usable when the selection moves to another
    // firmware type that has the same function table.
    const FirmwareEntry* entry = mSelectedFirmware ? mSelectedFirmware() : nullptr;
    // A map still read for another family would be filed under the wrong file type.
    if (entry == nullptr || functionTableForType(entry->type) != mMap.table())
        return nullptr;
    return mapFileTypeFor(entry->type);
}
