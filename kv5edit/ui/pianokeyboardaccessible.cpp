/*
 * Presents the piano view to Qt's accessibility layer as one grouping control with a button-like
 * child for each key. A factory, installed once, makes the keyboard's interface when Qt asks for
 * one for the view. That interface creates its key children on demand and keeps their registered
 * ids, which it deletes with itself. A key child stores just a guarded view pointer and an index
 * and reads name, place and state from the view at each call, so octave shifts and new layouts
 * need no update here.
 */
#include "ui/pianokeyboardaccessible.h"

#include "ui/pianokeyboard.h"
#include "ui/pianokeyboardview.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace {

// One key: a button that is pressed while its note sounds and plays the note for a moment
// when pressed.
class KeyAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    KeyAccessible(PianoKeyboardView* view, int keyIndex) : mView(view), mKey(keyIndex) {}

    // The guarded pointer clears itself when the view is destroyed; from then on the key is
    // invalid and the methods below give empty answers.
    bool isValid() const override { return !mView.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return mView ? mView->window()->windowHandle() : nullptr; }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast to the action base matters: it lies at another address than the first base, and
        // the caller gets a bare void pointer that cannot be adjusted later.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(mView.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!mView)
            return {};
        const PianoKeyboard& keys = mView->keyboard();
        // Without an octave shift, key 36 is note 60: its name is "C 4" and its description "Note
        // 60". After a shift the same key gives another note.
        if (t == QAccessible::Name)
            return QString::fromStdString(PianoKeyboard::spokenNoteName(keys.noteOfKey(mKey)));
        if (t == QAccessible::Description)
            return QStringLiteral("Note %1").arg(keys.noteOfKey(mKey));
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!mView)
            return {};
        // With the view at x 20, a key at left 50 starts 30 pixels into the view, which is the
        // point mapToGlobal() needs.
        const KeyRect& r = mView->keyboard().key(mKey).rect;
        // The keys lie in the window's coordinates; the view covers them.
        const QPoint topLeft = mView->mapToGlobal(QPoint(r.left, r.top) - mView->pos());
        return QRect(topLeft, QSize(r.right - r.left, r.bottom - r.top));
    }
    // A key is down or up, as a toggle button is pressed or not (a checkable button, to
    // assistive technology): its state is told as it changes, whoever plays the note.
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!mView)
            return s;
        s.focusable = true;
        s.focused = mView->hasFocus() && mView->cursorKey() == mKey;
        s.pressed = mView->keyboard().isPressed(mKey);
        s.checkable = true;
        // The view's keysChanged() announces pressed and checked together, so a query after that
        // event must find both with the same value.
        s.checked = s.pressed;
        s.invisible = !mView->isVisible();
        s.disabled = !mView->isEnabled();
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction())
            return {QStringLiteral("Space")};
        return {};
    }
    void doAction(const QString& name) override
    {
        // Other action names are ignored, and playKeyBriefly() itself leaves a key alone that
        // already sounds.
        if (mView && name == pressAction())
            mView->playKeyBriefly(mKey);
    }

private:
    QPointer<PianoKeyboardView> mView;
    int mKey;
};

// The keyboard: one control, its keys as children, the key under the cursor as the focused
// one.
class KeyboardAccessible : public QAccessibleWidget
{
public:
    explicit KeyboardAccessible(PianoKeyboardView* view)
        : QAccessibleWidget(view, QAccessible::Grouping)
    {
        mKeys.resize(PianoKeyboard::kKeyCount, 0);
    }
    ~KeyboardAccessible() override
    {
        // Registered interfaces are held by Qt's cache, not by this object, so each one made must
        // be deleted by its id or it would outlive the keyboard. An id of 0 was never registered.
        for (QAccessible::Id id : mKeys) {
            if (id != 0)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return PianoKeyboard::kKeyCount; }
    QAccessibleInterface* child(int index) const override
    {
        // childAt() hands its hit-test result on unchecked; this test turns an index off the keys
        // into no child.
        if (index < 0 || index >= PianoKeyboard::kKeyCount)
            return nullptr;
        QAccessible::Id& id = mKeys[static_cast<size_t>(index)];
        // Each key is registered once, so later calls return the same pointer, on which the
        // comparison in indexOfChild() relies.
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(new KeyAccessible(view(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (size_t i = 0; i < mKeys.size(); ++i) {
            if (mKeys[i] != 0 && QAccessible::accessibleInterface(mKeys[i]) == child)
                return static_cast<int>(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The reverse of the mapping in KeyAccessible::rect(): from the screen to the view, then
        // to the keys' coordinates.
        const QPoint at = view()->mapFromGlobal(QPoint(x, y)) + view()->pos();
        return child(view()->keyboard().keyAtPoint(at.x(), at.y()));
    }
    QAccessibleInterface* focusChild() const override
    {
        return view()->hasFocus() ? child(view()->cursorKey()) : nullptr;
    }

private:
    PianoKeyboardView* view() const { return static_cast<PianoKeyboardView*>(widget()); }

    // Indexed by key, 0 for a key without an interface yet; mutable because the const child()
    // fills it.
    mutable std::vector<QAccessible::Id> mKeys;
};

QAccessibleInterface* keyboardFactory(const QString& className, QObject* object)
{
    // The cast relies on this class name. A null answer lets Qt go on to its other factories.
    if (className == QLatin1String("PianoKeyboardView"))
        return new KeyboardAccessible(static_cast<PianoKeyboardView*>(object));
    return nullptr;
}

} // namespace

namespace PianoKeyboardAccessible {

void installFactory()
{
    // The view's constructor calls this for every view; the static's initialiser runs on the first
    // call only.
    static const bool installed = [] {
        QAccessible::installFactory(keyboardFactory);
        return true;
    }();
    (void)installed;
}

} // namespace PianoKeyboardAccessible
