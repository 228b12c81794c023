#include "ui/pianokeyboardview.h"

#include "ui/pckeymap.h"
#include "ui/pianokeyboard.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Height of the label strip at the bottom of a key.
constexpr int kLabelHeight = 24;
// The frame of a white key, and the names of the octaves: quieter than the computer keys'
// labels, which are black.
const QColor kWhiteKeyFrame(16, 16, 16);
const QColor kOctaveNameColour(120, 110, 80);

} // namespace

PianoKeyboardView::PianoKeyboardView(PianoKeyboard& keys, QWidget* parent)
    : QWidget(parent), mKeys(keys), mLabels(KeyLabels::fromPlatform())
{
    setObjectName(QStringLiteral("pianoKeyboard"));
    // A click on a key gives the keyboard the focus, where Page Up and Page Down move it.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Play with the mouse, or with the computer keys while \"Activate PC "
                              "keyboard  input\" is on. Page Up and Page Down move it by octaves."));
}

void PianoKeyboardView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        emit octaveStepRequested(event->key() == Qt::Key_PageUp ? 1 : -1);
        update();
        return;
    }
    QWidget::keyPressEvent(event);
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
