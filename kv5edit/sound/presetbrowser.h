#pragma once
// The "Library" page: the preset files (.kv5) of a folder the user chooses, by name. A click or
// the arrow keys send the preset as Load... does, so the user hears one after the other; Enter
// (or a double click) loads it for editing on the KV5 page. Presets are saved into the folder
// under a suggested name, renamed and deleted (after asking). The folder is watched: files that
// other programs add or remove show up at once.
#include <QFileSystemWatcher>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class SettingsStore;
class TabKV5;

class PresetBrowser : public QWidget
{
    Q_OBJECT
public:
    enum ControlId
    {
        kIdFolderLabel = 1300,
        kIdFolder = 1301,
        kIdList = 1302,
        kIdSaveHere = 1303,
        kIdRename = 1304,
        kIdDelete = 1305,
    };
    // Steps through the list join into one undo step of the sound page.
    static constexpr int kAuditionMergeKey = 1302;

    // What the page asks the user; the desktop's dialogs unless a test answers.
    struct Questions
    {
        std::function<QString(const QString& current)> chooseFolder;
        // A name for a preset (without ".kv5"); empty when cancelled.
        std::function<QString(const QString& title, const QString& suggested)> askName;
        std::function<bool(const QString& question)> confirm;
        std::function<void(const QString& problem)> warn;
    };

    PresetBrowser(TabKV5& soundPage, SettingsStore& settings, QWidget* parent = nullptr);

    void setQuestions(Questions questions) { mQuestions = std::move(questions); }
    // The folder last chosen, or the editor's own presets folder under its data location.
    void initPage(const QString& defaultFolder);
    void setFolder(const QString& folder);
    [[nodiscard]] const QString& folder() const { return mFolder; }
    // Lists the folder again, keeping the selection by name.
    void refresh();

    // The preset of a row (its name without ".kv5"), the path of a name.
    [[nodiscard]] QString nameAt(int row) const;
    [[nodiscard]] QString pathOf(const QString& name) const;

    void chooseFolder();
    // Sends the selected preset, as Load... does.
    void audition();
    // Loads the selected preset for editing and shows the KV5 page.
    void loadForEditing();
    void saveHere();
    void renameSelected();
    void deleteSelected();

    // A preset's name must stay a file of this folder: no separators, not hidden, not empty.
    [[nodiscard]] static bool isAcceptableName(const QString& name);

signals:
    // Enter or a double click: the KV5 page should be shown.
    void editRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSelection();
    // Selects a preset by name without sending it.
    void selectQuietly(const QString& name);
    [[nodiscard]] QString askName(const QString& title, const QString& suggested);
    // Yes or no, No the default.
    [[nodiscard]] bool confirm(const QString& question);
    void warn(const QString& problem);

    TabKV5& mSoundPage;
    SettingsStore& mSettings;
    Questions mQuestions;
    QString mFolder;
    QFileSystemWatcher mWatcher;
    QLabel* mFolderLabel = nullptr;
    QListWidget* mList = nullptr;
    QPushButton* mRename = nullptr;
    QPushButton* mDelete = nullptr;
    bool mFilling = false;
};
