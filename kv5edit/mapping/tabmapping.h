#pragma once
// The "Mapping" page: the 128 MIDI controller numbers with the instrument function each one
// drives, edited by menu or by learn mode, restored from the selected firmware and kept in
// map files.
#include "midi/midireceivers.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class ControllerMap;
class MapFileDialogs;
class NoticeSink;
class OCheckBox;
class QListWidget;
class QPushButton;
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
    // Shows the map again; call after the map was reloaded for another firmware.
    void refreshList();

    // Offered every incoming control change before any other handling; true when learn mode
    // took it. Learn mode ends by itself when the page is no longer shown.
    bool learnControlChange(int controller, int value) override;

    void reset();
    void save();
    void load();
    // The function menu for list item row (-1: below the last item), shown at globalPos.
    void menuEdit(int row, const QPoint& globalPos);

    [[nodiscard]] bool isLearning() const { return mLearn; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void toggleLearn();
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

    QPushButton* mLoad = nullptr;
    QPushButton* mSave = nullptr;
    QPushButton* mReset = nullptr;
    OCheckBox* mLearnBox = nullptr;
    QListWidget* mList = nullptr;
};
