// The sound page's undo, redo and comparison of the edited sound with the one stored.
#include "sound/tabkv5.h"

#include "sound/kv5controllers.h"
#include "sound/quietcontrols.h"
#include "widgets/dialogunits.h"
#include "widgets/ocheckbox.h"

#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

// Builds the Undo, Redo and Compare buttons and the shortcuts that call the same slots.
// showEditState comes last because it does nothing until mUndo exists, so any history set up
// earlier reaches the buttons only here.
void TabKV5::createEditControls()
{
    const DialogUnits units(font());
    auto button = [&](int id, const QRect& r, const QString& text) {
        auto* b = units.create<QPushButton>(this, id, r, text);
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    // In the free room of the two top rows, beside the buttons they belong with.
    mUndo = button(kIdUndo, {264, 1, 45, 14}, QStringLiteral("Undo"));
    mRedo = button(kIdRedo, {312, 1, 45, 14}, QStringLiteral("Redo"));
    mCompare = button(kIdCompare, {210, 17, 45, 14}, QStringLiteral("Compare"));
    mCompare->setCheckable(true);
    connect(mUndo, &QPushButton::clicked, this, &TabKV5::undo);
    connect(mRedo, &QPushButton::clicked, this, &TabKV5::redo);
    // A checkable button flips itself before clicked arrives, so on is the wanted state. If
    // setComparing refuses it, showEditState sets the button back; setChecked does not emit
    // clicked, so this cannot loop.
    connect(mCompare, &QPushButton::clicked, this, [this](bool on) { setComparing(on); });

    auto shortcut = [this](const QKeySequence& keys, void (TabKV5::*action)()) {
        auto* s = new QShortcut(keys, this);
        // The keys act while the focus is on the page or one of its children, not elsewhere in the
        // window.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
        mShortcuts.push_back(s);
    };
    // Each key is connected by its index, so a key added to one of the arrays needs its own line
    // here too.
    shortcut(undoKeys()[0], &TabKV5::undo);
    shortcut(redoKeys()[0], &TabKV5::redo);
    shortcut(redoKeys()[1], &TabKV5::redo);
    shortcut(compareKeys()[0], &TabKV5::toggleComparing);
    shortcut(compareKeys()[1], &TabKV5::toggleComparing);
    showEditState();
}

const std::array<QKeySequence, 1>& TabKV5::undoKeys()
{
    static const std::array<QKeySequence, 1> keys{QKeySequence(Qt::CTRL | Qt::Key_Z)};
    return keys;
}

const std::array<QKeySequence, 2>& TabKV5::redoKeys()
{
    static const std::array<QKeySequence, 2> keys{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                                  QKeySequence(Qt::CTRL | Qt::Key_Y)};
    return keys;
}

const std::array<QKeySequence, 2>& TabKV5::compareKeys()
{
    // C, and Alt+C for when C plays a note on the computer keyboard.
    static const std::array<QKeySequence, 2> keys{QKeySequence(Qt::Key_C),
                                                  QKeySequence(Qt::ALT | Qt::Key_C)};
    return keys;
}

void TabKV5::leaveKeysToWindow()
{
    // Two enabled shortcuts on the same key are ambiguous to Qt and neither action runs, so the
    // page's must be off before the window takes these keys. The buttons go on working.
    for (QShortcut* s : mShortcuts)
        s->setEnabled(false);
}

void TabKV5::toggleComparing()
{
    setComparing(!mComparing);
}

bool TabKV5::eventFilter(QObject* watched, QEvent* event)
{
    // A text box undoes its own typing; once nothing is typed in it, Ctrl+Z and the redo keys
    // undo and redo the program's steps.
    if (event->type() == QEvent::ShortcutOverride) {
        // Qt asks the focused widget with ShortcutOverride before it tries the shortcuts. A line
        // edit would accept its undo keys here and keep them; returning true stops the event
        // before the box sees it, and the key goes on to the page's shortcut.
        auto* box = qobject_cast<QLineEdit*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        const bool undoKey =
            (key->key() == Qt::Key_Z && (modifiers == Qt::ControlModifier ||
                                         modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) ||
            (key->key() == Qt::Key_Y && modifiers == Qt::ControlModifier);
        if (box != nullptr && !box->isModified() && undoKey) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TabKV5::beginEdit()
{
    // Only the outermost edit ends a comparison, and does so before anything is changed, so that
    // the edit lands on the edited sound and not on the stored one.
    if (mEditDepth++ == 0 && mComparing) {
        setComparing(false);
    }
}

void TabKV5::endEdit(int mergeKey, bool forceMerge)
{
    // Every beginEdit needs one endEdit. With two nested, the inner call brings the depth from 2
    // to 1 and returns; the outer one reaches 0 and records both changes as one state.
    if (--mEditDepth > 0) {
        return;
    }
    if (mHistory.record(snapshotOf(mProgram), mergeKey, now(), forceMerge)) {
        showEditState();
        emit editStateChanged();
    }
}

void TabKV5::resetHistory()
{
    // The flag is cleared directly, not through setComparing, which would send the edited sound
    // back. The program as it is now becomes the start of the history, with no preset path.
    mComparing = false;
    mHistory.reset(snapshotOf(mProgram), ProgramOrigin{mPrograms.current(), {}});
    showEditState();
    emit editStateChanged();
}

void TabKV5::startAnew(const std::string& presetPath, int mergeKey)
{
    mComparing = false;
    ProgramOrigin origin{mPrograms.current(), presetPath};
    // Taken once, so that the state compared and the state handed to the history are the same.
    const ProgramSnapshot state = snapshotOf(mProgram);
    // The same sound of the same program (a preset heard already): only its name is new.
    if (state == mHistory.current() && origin.program == mHistory.origin().program)
        mHistory.markClean(std::move(origin));
    else
        mHistory.startAnew(state, std::move(origin), mergeKey, now());
    showEditState();
    emit editStateChanged();
}

QString TabKV5::presetName() const
{
    // Only the last suffix is dropped: "Bass.v2.kv5" gives "Bass.v2". Without a preset the name is
    // empty.
    const std::string& path = mHistory.origin().presetPath;
    return path.empty() ? QString() : QFileInfo(QString::fromStdString(path)).completeBaseName();
}

void TabKV5::presetFileMoved(const QString& oldPath, const QString& newPath)
{
    // Paths are compared as absolute text. An empty newPath clears the origin's path, after which
    // presetName is empty. The history's origins are changed, not just the current one, as an undo
    // can bring an older one back.
    const std::string from = QFileInfo(oldPath).absoluteFilePath().toStdString();
    const std::string to = newPath.isEmpty() ? std::string()
                                             : QFileInfo(newPath).absoluteFilePath().toStdString();
    mHistory.changeOrigins([&](ProgramOrigin& origin) {
        if (origin.presetPath == from)
            origin.presetPath = to;
    });
    emit editStateChanged();
}

void TabKV5::bringBack(const ProgramSnapshot& state)
{
    // The history has already moved, so this is the program the state belongs to. It is selected
    // before the sound is restored, since the snapshot must be applied to that program. A number
    // out of range is not selected, and the state then goes to the current program.
    const int program = mHistory.origin().program;
    if (program != mPrograms.current() && program >= 0 && program < kProgramCount) {
        mBringingBack = true;
        selectProgram(program);
        mBringingBack = false;
    }
    restoreProgram(state, false);
    showEditState();
    emit editStateChanged();
}

bool TabKV5::hasUnsavedEdits() const
{
    return !mHistory.isClean();
}

void TabKV5::undo()
{
    // Must come before mHistory.undo(): leaving the comparison restores mHistory.current(), which
    // has to be the edited state still. With nothing to undo, the comparison ends all the same.
    setComparing(false);
    if (const std::optional<ProgramSnapshot> state = mHistory.undo())
        bringBack(*state);
}

void TabKV5::redo()
{
    setComparing(false);
    if (const std::optional<ProgramSnapshot> state = mHistory.redo())
        bringBack(*state);
}

void TabKV5::setComparing(bool on)
{
    // Without a binding chain there is nothing to send to, so mComparing stays as it was; the code
    // below still runs and puts the button right.
    if (on != mComparing && mChain) {
        mComparing = on;
        // While comparing, the history's state is the edited sound.
        restoreProgram(on ? mHistory.cleanState() : mHistory.current(), true);
    }
    showEditState();
    emit editStateChanged();
}

void TabKV5::showEditState()
{
    // The history can change before createEditControls has made the buttons.
    if (mUndo == nullptr) {
        return;
    }
    mUndo->setEnabled(mHistory.canUndo());
    mRedo->setEnabled(mHistory.canRedo());
    mCompare->setChecked(mComparing);
}

void TabKV5::restoreProgram(const ProgramSnapshot& target, bool reloadStored)
{
    if (!mChain) {
        return;
    }
    // Only what differs from the present sound is sent: with a cutoff at 80 and a target of 64,
    // that one parameter goes out and equal ones do not.
    const ProgramSnapshot heard = snapshotOf(mProgram);
    const std::vector<Param> differing = differingParams(heard, target);
    // A parameter the target does not know sounds on the instrument as the edit left it; to hear
    // the stored program, the instrument loads it again and then takes what the target knows.
    bool reload = false;
    if (reloadStored && mPrograms.current() < kProgramCount) {
        for (Param p : differing) {
            reload = reload || !stateOf(target, p).known;
        }
    }
    std::vector<Param> toSend;
    if (reload) {
        // Loading the stored program drops the edits in the instrument, so the list of differences
        // no longer describes it. All that the target knows is sent, in wholeProgramOrder.
        mPrograms.reloadStoredProgram();
        for (Param p : wholeProgramOrder()) {
            if (stateOf(target, p).known) {
                toSend.push_back(p);
            }
        }
    } else {
        for (Param p : differing) {
            if (stateOf(target, p).known) {
                toSend.push_back(p);
            }
        }
    }
    // Restored as unknown: nothing is sent for it.
    for (Param p : differing) {
        if (!stateOf(target, p).known) {
            forgetParam(p);
        }
    }
    KV5Data values;
    fillFromSnapshot(target, toSend, values);
    applyProgram(values);
}

void TabKV5::forgetParam(Param p)
{
    // The choice controls are asked first; a parameter they do not handle is forgotten in the
    // chain by its controller number. restoreProgram has checked mChain before it calls this.
    if (!mChoices.forget(p)) {
        mChain->forget(paramInfo(p).controller);
    }
}
