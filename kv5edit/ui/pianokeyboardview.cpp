#include "ui/pianokeyboardview.h"

#include "ui/pckeymap.h"
#include "ui/pianokeyboard.h"
#include "ui/pianokeyboardaccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Height of the label strip at the bottom of a key.
constexpr int kLabelHeight = 24;
// The frame of a white key, and the names of the octaves: quieter than the computer keys'
// labels, which are black.
const QColor kWhiteKeyFrame(16, 16, 16);
const QColor kOctaveNameColour(120, 110, 80);
// How long a screen reader's press sounds a key.
constexpr int kBriefPressMilliseconds = 400;
constexpr int kKeysPerOctave = 12;

} // namespace

PianoKeyboardView::PianoKeyboardView(PianoKeyboard& keys, QWidget* parent)
    : QWidget(parent), mKeys(keys),
      mCursorKey(std::max(0, keys.keyOfNote(60))), mLabels(KeyLabels::fromPlatform())
{
    PianoKeyboardAccessible::installFactory();
    setObjectName(QStringLiteral("pianoKeyboard"));
    setAccessibleName(QStringLiteral("Keyboard"));
    // A click on a key gives the keyboard the focus, where Page Up and Page Down move it.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Play with the mouse, or with the computer keys while \"Activate PC "
                              "keyboard  input\" is on. Page Up and Page Down move it by octaves."));
    setAccessibleDescription(QStringLiteral(
        "Left and Right choose a key, Up and Down an octave; Space or Enter plays it while held. "
        "Page Up and Page Down move the keyboard by octaves."));
}

void PianoKeyboardView::keyPressEvent(QKeyEvent* event)
{
    // Keys with Ctrl, Alt or Meta are shortcuts, not playing.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The note held by Space ends before the keys move, as the mouse's does.
        endKeyPress();
        emit octaveStepRequested(event->key() == Qt::Key_PageUp ? 1 : -1);
        update();
        // The cursor's key now plays another note: it is spoken again.
        announceCursor();
        return;
    case Qt::Key_Left:
        setCursorKey(mCursorKey - 1);
        return;
    case Qt::Key_Right:
        setCursorKey(mCursorKey + 1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Up: {
        // An octave the keyboard does not show leaves the cursor on its note name.
        const int to = mCursorKey + (event->key() == Qt::Key_Up ? kKeysPerOctave : -kKeysPerOctave);
        if (to >= 0 && to < PianoKeyboard::kKeyCount)
            setCursorKey(to);
        return;
    }
    case Qt::Key_Home:
        setCursorKey(0);
        return;
    case Qt::Key_End:
        setCursorKey(PianoKeyboard::kKeyCount - 1);
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Held down, the key repeats: the note is played once, until the release.
        if (!event->isAutoRepeat() && mHeldByKey == -1) {
            mHeldByKey = mCursorKey;
            mKeys.pressKey(mCursorKey);
        }
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PianoKeyboardView::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (!event->isAutoRepeat())
            endKeyPress();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PianoKeyboardView::endKeyPress()
{
    if (mHeldByKey == -1)
        return;
    const int key = std::exchange(mHeldByKey, -1);
    mKeys.releaseKey(key);
}

void PianoKeyboardView::setCursorKey(int keyIndex)
{
    keyIndex = std::clamp(keyIndex, 0, PianoKeyboard::kKeyCount - 1);
    if (keyIndex == mCursorKey)
        return;
    // A held note ends where the cursor leaves it.
    endKeyPress();
    mCursorKey = keyIndex;
    update();
    announceCursor();
}

void PianoKeyboardView::playKeyBriefly(int keyIndex)
{
    if (keyIndex < 0 || keyIndex >= PianoKeyboard::kKeyCount || mKeys.isPressed(keyIndex))
        return;
    const int note = mKeys.noteOfKey(keyIndex);
    mKeys.pressKey(keyIndex);
    // The keyboard may have moved by octaves meanwhile: the note that sounds is ended.
    QTimer::singleShot(kBriefPressMilliseconds, this, [this, note] {
        mKeys.releaseKey(mKeys.keyOfNote(note));
    });
}

void PianoKeyboardView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
    announceCursor();
}

void PianoKeyboardView::focusOutEvent(QFocusEvent* event)
{
    endKeyPress();
    QWidget::focusOutEvent(event);
    update();
}

void PianoKeyboardView::announceCursor()
{
    if (!hasFocus())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(mCursorKey);
    QAccessible::updateAccessibility(&event);
}

void PianoKeyboardView::keysChanged()
{
    update();
    for (int k = 0; k < PianoKeyboard::kKeyCount; ++k) {
        const bool pressed = mKeys.isPressed(k);
        if (pressed == mAnnouncedPressed.test(static_cast<size_t>(k)))
            continue;
        mAnnouncedPressed.set(static_cast<size_t>(k), pressed);
        // Told as "checked": the bridge of this desktop passes that change on, not "pressed".
        QAccessible::State changed;
        changed.pressed = true;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        event.setChild(k);
        QAccessible::updateAccessibility(&event);
    }
}

void PianoKeyboardView::layoutKeys(int x, int y, int w, int h, int bh)
{
    mKeys.layoutKeys(x, y, w, h, bh);
    const KeyRect area = mKeys.area();
    setGeometry(area.left, area.top, area.right - area.left, area.bottom - area.top);
    update();
}

void PianoKeyboardView::layoutKeysFromControls(const QWidget& activationBox,
                                               const QWidget& tabControl, const QWidget& tempoEdit)
{
    auto edges = [](const QWidget& widget) {
        const QRect r = widget.geometry();
        return KeyRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    };
    const KeyLayout layout =
        PianoKeyboard::layoutFromControls(edges(activationBox), edges(tabControl), edges(tempoEdit));
    layoutKeys(layout.x, layout.y, layout.w, layout.h, layout.bh);
}

void PianoKeyboardView::setLabelSource(QAbstractButton* box)
{
    if (mLabelSource) {
        disconnect(mLabelSource, nullptr, this, nullptr);
    }
    mLabelSource = box;
    if (box != nullptr) {
        connect(box, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
    }
    update();
}

void PianoKeyboardView::setKeyLabels(const KeyLabels& labels)
{
    mLabels = labels;
    update();
}

QColor PianoKeyboardView::keyColour(bool white, bool pressed)
{
    if (white) {
        return pressed ? QColor(215, 210, 155) : QColor(248, 248, 240);
    }
    return pressed ? QColor(95, 78, 41) : QColor(16, 16, 16);
}

void PianoKeyboardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(-pos());
    drawKeys(painter);
}

void PianoKeyboardView::drawKeys(QPainter& painter) const
{
    for (int octave = 0; octave < PianoKeyboard::kKeyCount / 12; ++octave) {
        for (int position : PianoKeyboard::kDrawOrder) {
            const PianoKey& key = mKeys.key(octave * 12 + position);
            const KeyRect& r = key.rect;
            const QRect area(r.left, r.top, r.right - r.left, r.bottom - r.top);
            painter.fillRect(area, keyColour(key.white, key.pressed));
            // A white key has a dark frame: pressed, its colour is close to the window's, and
            // without one it would look like a hole in the keyboard.
            if (key.white) {
                painter.setPen(kWhiteKeyFrame);
                painter.drawRect(area.adjusted(0, 0, -1, -1));
            }
        }
    }
    drawOctaveNames(painter);
    if (showsKeyLabels()) {
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setPen(Qt::black);
        drawLabels(painter, true);
        painter.setPen(Qt::white);
        drawLabels(painter, false);
    }
    if (hasFocus())
        drawFocusMark(painter);
}

void PianoKeyboardView::drawFocusMark(QPainter& painter) const
{
    // A frame inside the cursor's key, on the part of a white key below the black keys,
    // in a colour that stands out on white and black keys alike.
    const PianoKey& key = mKeys.key(mCursorKey);
    QRect r(key.rect.left, key.rect.top, key.rect.right - key.rect.left,
            key.rect.bottom - key.rect.top);
    if (key.white) {
        int blackBottom = r.top();
        for (int neighbour : {mCursorKey - 1, mCursorKey + 1}) {
            if (neighbour >= 0 && neighbour < PianoKeyboard::kKeyCount &&
                !PianoKeyboard::isWhiteKey(neighbour))
                blackBottom = std::max(blackBottom, mKeys.key(neighbour).rect.bottom);
        }
        r.setTop(blackBottom);
    }
    painter.save();
    QPen pen(QColor(0, 90, 200));
    pen.setWidth(3);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(3, 3, -4, -4));
    painter.restore();
}

bool PianoKeyboardView::showsKeyLabels() const
{
    return mLabelSource && mLabelSource->isChecked();
}

void PianoKeyboardView::drawOctaveNames(QPainter& painter) const
{
    // Each C names its octave ("C3"), so that the keyboard can be found at a glance, also
    // after an octave shift; above the computer key's label where the key has one.
    painter.setPen(kOctaveNameColour);
    for (int k = 0; k < PianoKeyboard::kKeyCount; ++k) {
        const int note = mKeys.noteOfKey(k);
        if (note % 12 != 0) {
            continue;
        }
        const KeyRect& r = mKeys.key(k).rect;
        const bool labelled =
            showsKeyLabels() && k >= PcKeyMap::kFirstKey && k <= PcKeyMap::kLastKey;
        const int bottom = labelled ? r.bottom - kLabelHeight : r.bottom;
        painter.drawText(QRect(r.left, bottom - kLabelHeight, r.right - r.left, kLabelHeight),
                         Qt::AlignCenter | Qt::TextSingleLine,
                         QString::fromStdString(PianoKeyboard::nameOfC(note)));
    }
}

void PianoKeyboardView::drawLabels(QPainter& painter, bool white) const
{
    for (int k = PcKeyMap::kFirstKey; k <= PcKeyMap::kLastKey; ++k) {
        if (PianoKeyboard::isWhiteKey(k) != white) {
            continue;
        }
        const QString label = mLabels.label(PcKeyMap::keyToScan(k));
        if (label.isEmpty()) {
            continue;
        }
        const KeyRect& r = mKeys.key(k).rect;
        painter.drawText(QRect(r.left, r.bottom - kLabelHeight, r.right - r.left, kLabelHeight),
                         Qt::AlignCenter | Qt::TextSingleLine, label);
    }
}

QPoint PianoKeyboardView::toKeys(const QPointF& point) const
{
    return point.toPoint() + pos();
}

void PianoKeyboardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint at = toKeys(event->position());
        mKeys.mousePress(at.x(), at.y());
    } else {
        endMousePress();
    }
    update();
}

void PianoKeyboardView::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void PianoKeyboardView::mouseMoveEvent(QMouseEvent* event)
{
    if (mKeys.mouseCaptured()) {
        const QPoint at = toKeys(event->position());
        mKeys.mouseMove(at.x(), at.y());
        update();
    }
}

void PianoKeyboardView::mouseReleaseEvent(QMouseEvent*)
{
    endMousePress();
}

void PianoKeyboardView::changeEvent(QEvent* event)
{
    // Losing the window is losing the mouse: its button release goes elsewhere.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        endMousePress();
    }
    QWidget::changeEvent(event);
}

void PianoKeyboardView::hideEvent(QHideEvent* event)
{
    endMousePress();
    endKeyPress();
    QWidget::hideEvent(event);
}

bool PianoKeyboardView::event(QEvent* event)
{
    if (event->type() == QEvent::UngrabMouse) {
        endMousePress();
    } else if (event->type() == QEvent::KeyboardLayoutChange) {
        setKeyLabels(KeyLabels::fromPlatform());
    }
    return QWidget::event(event);
}

void PianoKeyboardView::endMousePress()
{
    if (mKeys.mouseCaptured() || mKeys.mouseKey() != -1) {
        mKeys.endMousePress();
        update();
    }
}
