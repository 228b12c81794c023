#pragma once
// The "Mapping" page: the 128 MIDI controller numbers with the instrument function each one
// drives, edited by menu or by learn mode, restored from the selected firmware and kept in
// map files.
#include "common/edithistory.h"
#include "mapping/controllermap.h"
#include "midi/midireceivers.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MapFileDialogs;
class SettingsStore;
class NoticeSink;
class OCheckBox;
class QListWidget;
class QPushButton;
class QShortcut;
struct FirmwareEntry;
struct MapFileType;

class TabMapping : public QWidget, public ControllerLearner
{
    Q_OBJECT
public:
    // Control ids of template 5; each control's objectName is "ctl<id>".
    enum ControlId
    {
        kIdLoad = 1129,
        kIdSave = 1125,
        kIdReset = 1130,
        kIdLearn = 1128,
        kIdList = 1131,
        // Controls the template does not have.
        kIdUndo = 1230,
        kIdRedo = 1231,
    };
    // Menu items carry the table position plus this base.
    static constexpr int kFirstMenuId = 1000;

    // The firmware selected on the setup page, or nullptr when none is.
    using SelectedFirmware = std::function<const FirmwareEntry*()>;

    // dialogs: the file dialogs and error boxes to use; nullptr takes the desktop's own.
    TabMapping(ControllerMap& map, SelectedFirmware selectedFirmware, NoticeSink& notices,
               QWidget* parent = nullptr, MapFileDialogs* dialogs = nullptr);
    ~TabMapping() override;

    void initPage();
    // Shows the map again.
    void refreshList();
    // The map was read again for another firmware: shown anew, with a history of its own.
    void onMapReloaded();
    // The desktop's file dialogs open in the folder of the map file chosen last.
    void rememberFolders(SettingsStore& settings);

    // Assignments by menu and by learn, a loaded map and a reset are steps that can be undone.
    void undo();
    void redo();
    [[nodiscard]] bool canUndo() const { return mHistory.canUndo(); }
    [[nodiscard]] bool canRedo() const { return mHistory.canRedo(); }

    // Offered every incoming control change before any other handling; true when learn mode
    // took it. Learn mode ends by itself when the page is no longer shown.
    bool learnControlChange(int controller, int value) override;

    // The map differs from the firmware's own, or from the file it was loaded from or saved to.
    [[nodiscard]] bool hasUnsavedEdits() const;
    // Undo and redo keys are the window's, for all its controls.
    void leaveKeysToWindow();

    void reset();
    // False when nothing was saved (no map files for the firmware, cancelled, failed).
    bool save();
    void load();
    // The function menu for list item row (-1: below the last item), shown at globalPos.
    void menuEdit(int row, const QPoint& globalPos);

    [[nodiscard]] bool isLearning() const { return mLearn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Space, the menu key or Shift+F10 on the list, or the menu the keyboard asks for.
    [[nodiscard]] static bool isMenuRequestFromKeyboard(const QEvent& event);
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void toggleLearn();
    // The map now holds what an action made of it: a step, joined with the one before when the
    // same learned controller keeps moving.
    void recordStep(int mergeKey);
    void restoreMap(const std::array<int32_t, ControllerMap::kEntryCount>& entries);
    void showUndoState();
    void showItem(int controller);
    // The map file type of the selected firmware, or nullptr when it has no map files or the
    // map was not read for its family.
    const MapFileType* mapFileType() const;
    // Why the selected firmware has no map files, for the notice line; action is what the
    // user asked ("saved", "loaded").
    std::string noMapFilesReason(const char* action) const;

    ControllerMap& mMap;
    SelectedFirmware mSelectedFirmware;
    NoticeSink& mNotices;
    std::unique_ptr<MapFileDialogs> mOwnDialogs;
    MapFileDialogs* mDialogs;
    bool mLearn = false;
    // The entries alone: a map of another firmware family starts a new history.
    EditHistory<std::array<int32_t, ControllerMap::kEntryCount>> mHistory;
    QPushButton* mUndo = nullptr;
    QPushButton* mRedo = nullptr;
    std::vector<QShortcut*> mShortcuts;

    QPushButton* mLoad = nullptr;
    QPushButton* mSave = nullptr;
    QPushButton* mReset = nullptr;
    OCheckBox* mLearnBox = nullptr;
    QListWidget* mList = nullptr;
};
