/*
 * Maps the on-screen keys to notes, finds the key under a point and plays keys for the mouse and
 * the computer keyboard. Both inputs end in pressKey and releaseKey, which pass the note to the
 * bridge and change the key's mark only if the bridge reports a change. layoutKeys has to run
 * before the mouse can hit a key. The mouse path remembers one captured key, the computer path a
 * set of held keys plus one release that waits for confirmation; setOctaveShift ends both before
 * the notes move.
 */
#include "ui/pianokeyboard.h"

#include "midi/dlgbridge.h"
#include "ui/pckeymap.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kOctaves = 5;

bool validKey(int keyIndex)
{
    return keyIndex >= 0 && keyIndex < PianoKeyboard::kKeyCount;
}

} // namespace

PianoKeyboard::PianoKeyboard(DlgBridge& bridge) : mBridge(bridge)
{
    for (int k = 0; k < kKeyCount; ++k) {
        mKeys[static_cast<std::size_t>(k)].white = isWhiteKey(k);
    }
}

bool PianoKeyboard::isWhiteKey(int keyIndex)
{
    // Adding 12 and taking the remainder again brings a negative index into 0 to 11: -1 gives 11,
    // a white key.
    switch (((keyIndex % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return false;
    default:
        return true;
    }
}

int PianoKeyboard::keyOfNote(int note) const
{
    const int k = note - firstNote();
    return validKey(k) ? k : -1;
}

bool PianoKeyboard::setOctaveShift(int shift)
{
    // At a limit the clamped shift equals the present one, so held notes sound on.
    shift = std::clamp(shift, kMinOctaveShift, kMaxOctaveShift);
    if (shift == mOctaveShift) {
        return false;
    }
    // A key held while the keys move would end a note other than the one it started.
    endMousePress();
    releaseComputerKeys();
    releaseAll();
    mOctaveShift = shift;
    return true;
}

std::string PianoKeyboard::nameOfC(int note)
{
    return "C" + std::to_string(note / 12 - 1);
}

std::string PianoKeyboard::spokenNoteName(int note)
{
    static constexpr const char* kNames[12] = {"C",       "C sharp", "D",       "D sharp",
                                               "E",       "F",       "F sharp", "G",
                                               "G sharp", "A",       "A sharp", "B"};
    const int octave = note / 12;
    return std::string(kNames[note % 12]) + " " + std::to_string(octave - 1);
}

KeyLayout PianoKeyboard::layoutFromControls(const KeyRect& activationBox, const KeyRect& tabControl,
                                            const KeyRect& tempoEdit)
{
    KeyLayout layout;
    layout.x = activationBox.left;
    layout.y = activationBox.bottom + 5;
    // Five octaves of seven white keys make 35: a tab control 700 wide gives keys 20 wide.
    layout.w = (tabControl.right - tabControl.left) / 35;
    layout.h = tempoEdit.top - layout.y - 5;
    layout.bh = layout.h * 8 / 15;
    return layout;
}

void PianoKeyboard::layoutKeys(int x, int y, int w, int h, int bh)
{
    // right lies outside, so with x 0 and w 20 this key covers columns 0 to 18, and column 19
    // stays a gap before the next.
    KeyRect white{x, y, x + w - 1, y + h - 1};
    KeyRect black{x + w / 2 + 2, y, x + w / 2 + 2 + w - 5, y + bh - 1};
    auto advanceWhite = [&] {
        white.left += w;
        white.right = white.left + w - 1;
    };
    // The black keys step by w, and by 2 * w after D sharp and A sharp, where the next two white
    // keys have none between them.
    auto advanceBlack = [&](int n) {
        black.left += n;
        black.right = black.left + w - 5;
    };
    auto place = [&](int octave, int position, const KeyRect& rect) {
        PianoKey& key = mKeys[static_cast<std::size_t>(octave * 12 + position)];
        key.rect = rect;
        key.white = isWhiteKey(position);
        key.pressed = false;
    };
    for (int octave = 0; octave < kOctaves; ++octave) {
        place(octave, 0, white);
        advanceWhite();
        place(octave, 2, white);
        advanceWhite();
        place(octave, 1, black);
        advanceBlack(w);
        place(octave, 4, white);
        advanceWhite();
        place(octave, 3, black);
        advanceBlack(2 * w);
        place(octave, 5, white);
        advanceWhite();
        place(octave, 7, white);
        advanceWhite();
        place(octave, 6, black);
        advanceBlack(w);
        place(octave, 9, white);
        advanceWhite();
        place(octave, 8, black);
        advanceBlack(w);
        place(octave, 11, white);
        advanceWhite();
        place(octave, 10, black);
        advanceBlack(2 * w);
    }
}

// Black and white rectangles overlap, so the first hit in kHitOrder wins. A point in a gap between
// keys gives -1.
int PianoKeyboard::keyAtPoint(int x, int y) const
{
    for (int octave = 0; octave < kOctaves; ++octave) {
        for (int position : kHitOrder) {
            const int k = octave * 12 + position;
            if (mKeys[static_cast<std::size_t>(k)].rect.contains(x, y)) {
                return k;
            }
        }
    }
    return -1;
}

KeyRect PianoKeyboard::area() const
{
    KeyRect bounds = mKeys[0].rect;
    for (const PianoKey& key : mKeys) {
        bounds.left = std::min(bounds.left, key.rect.left);
        bounds.top = std::min(bounds.top, key.rect.top);
        bounds.right = std::max(bounds.right, key.rect.right);
        bounds.bottom = std::max(bounds.bottom, key.rect.bottom);
    }
    return bounds;
}

const PianoKey& PianoKeyboard::key(int keyIndex) const
{
    return mKeys.at(static_cast<std::size_t>(keyIndex));
}

bool PianoKeyboard::isPressed(int keyIndex) const
{
    return validKey(keyIndex) && mKeys[static_cast<std::size_t>(keyIndex)].pressed;
}

bool PianoKeyboard::setPressed(int keyIndex, bool pressed)
{
    if (!validKey(keyIndex) || mKeys[static_cast<std::size_t>(keyIndex)].pressed == pressed) {
        return false;
    }
    mKeys[static_cast<std::size_t>(keyIndex)].pressed = pressed;
    return true;
}

bool PianoKeyboard::releaseAll()
{
    bool changed = false;
    for (PianoKey& key : mKeys) {
        changed = changed || key.pressed;
        key.pressed = false;
    }
    return changed;
}

void PianoKeyboard::pressKey(int keyIndex)
{
    if (!validKey(keyIndex)) {
        return;
    }
    bool changed = false;
    mBridge.noteOn(noteOfKey(keyIndex), mVelocity, changed);
    if (changed) {
        setPressed(keyIndex, true);
        mBridge.repaint();
    }
}

// The note is worked out again from the key, so the octave shift must still be the one of the
// press.
void PianoKeyboard::releaseKey(int keyIndex)
{
    if (!validKey(keyIndex)) {
        return;
    }
    bool changed = false;
    mBridge.noteOff(noteOfKey(keyIndex), 0, changed);
    if (changed) {
        setPressed(keyIndex, false);
        mBridge.repaint();
    }
}

bool PianoKeyboard::mousePress(int x, int y)
{
    // A further press during a drag is taken but plays nothing; a new mMouseKey would lose the key
    // whose note must still end.
    if (mMouseCaptured) {
        return true;
    }
    mMouseKey = keyAtPoint(x, y);
    if (mMouseKey == -1) {
        return false;
    }
    mMouseCaptured = true;
    pressKey(mMouseKey);
    return true;
}

// Dragging plays each key it enters and ends the one it leaves. Off the keys mMouseKey is -1 but
// the capture stays, so coming back plays again.
void PianoKeyboard::mouseMove(int x, int y)
{
    if (!mMouseCaptured) {
        return;
    }
    const int k = keyAtPoint(x, y);
    if (k == mMouseKey) {
        return;
    }
    if (mMouseKey != -1) {
        releaseKey(mMouseKey);
    }
    mMouseKey = k;
    if (k != -1) {
        pressKey(k);
    }
}

void PianoKeyboard::endMousePress()
{
    if (mMouseKey != -1) {
        releaseKey(mMouseKey);
    }
    mMouseKey = -1;
    mMouseCaptured = false;
}

bool PianoKeyboard::computerKey(int scanCode, bool released, bool autoRepeat, bool active,
                                unsigned long timestamp)
{
    const int k = PcKeyMap::scanToKey(scanCode);
    if (hasPendingRelease()) {
        // A release at time 5000 followed by a press of the same key at 5000 is a repeat, and the
        // note sounds on. A press at 5030, or another key, first ends the waiting note.
        if (!released && k == mPendingKey && timestamp == mPendingTimestamp) {
            // The press that completes an unmarked repeat: the key is still held.
            mPendingKey = -1;
            return true;
        }
        // Has to come before held is read: it clears the key's bit, and with the bit still set a
        // new press would count as held and stay silent.
        confirmPendingRelease();
    }
    if (k == -1) {
        return false;
    }
    const bool held = mComputerHeld.test(static_cast<std::size_t>(k));
    // While inactive, only the real release of a held key gets through, so that its note ends.
    if (!active && !(released && !autoRepeat && held)) {
        return false;
    }
    if (autoRepeat) {
        return true;
    }
    if (released) {
        // The key stays in mComputerHeld while its release waits. A timestamp of 0 ends the note
        // at once.
        if (held && timestamp != 0) {
            mPendingKey = k;
            mPendingTimestamp = timestamp;
            return true;
        }
        mComputerHeld.reset(static_cast<std::size_t>(k));
        releaseKey(k);
    } else if (!held) {
        mComputerHeld.set(static_cast<std::size_t>(k));
        pressKey(k);
    }
    return true;
}

void PianoKeyboard::confirmPendingRelease()
{
    const int k = mPendingKey;
    if (k == -1) {
        return;
    }
    mPendingKey = -1;
    mComputerHeld.reset(static_cast<std::size_t>(k));
    releaseKey(k);
}

// A key whose release waits is still in mComputerHeld, so the loop ends its note; clearing
// mPendingKey keeps a later confirmation from ending it again.
void PianoKeyboard::releaseComputerKeys()
{
    mPendingKey = -1;
    for (int k = 0; k < kKeyCount; ++k) {
        if (mComputerHeld.test(static_cast<std::size_t>(k))) {
            mComputerHeld.reset(static_cast<std::size_t>(k));
            releaseKey(k);
        }
    }
}
