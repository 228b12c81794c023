#pragma once
#include "ui/pianokey.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <string>

class DlgBridge;

// Where the keys go: left and top edge, width of a white key, height of a white key and of a
// black key.
struct KeyLayout
{
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int bh = 0;
    friend bool operator==(const KeyLayout&, const KeyLayout&) = default;
};

// The five-octave on-screen keyboard: 60 keys, key index k plays note 24 + k. Holds the key
// rectangles and pressed flags, the key held by the mouse and the keys held on the computer
// keyboard, and plays through the main window's DlgBridge, so that whoever plays a note lights
// the same key. Painting and the window system's events are the view's business.
class PianoKeyboard
{
public:
    static constexpr int kKeyCount = 60;
    static constexpr int kFirstNote = 24;
    // The keys move by octaves within the MIDI notes: from 0..59 up to 60..119.
    static constexpr int kMinOctaveShift = -2;
    static constexpr int kMaxOctaveShift = 3;
    static constexpr int kDefaultVelocity = 127;
    // Within an octave, keys drawn in this order so that each black key lies over both white
    // neighbours, and tested black keys first for the same reason.
    static constexpr std::array<int, 12> kDrawOrder{0, 2, 1, 4, 3, 5, 7, 6, 9, 8, 11, 10};
    static constexpr std::array<int, 12> kHitOrder{1, 3, 6, 8, 10, 0, 2, 4, 5, 7, 9, 11};

    explicit PianoKeyboard(DlgBridge& bridge);

    [[nodiscard]] static bool isWhiteKey(int keyIndex);
    [[nodiscard]] int noteOfKey(int keyIndex) const { return firstNote() + keyIndex; }
    // Key index of a note; -1 for notes the keyboard does not show.
    [[nodiscard]] int keyOfNote(int note) const;

    // Moves the keys by octaves (0: notes 24 to 83). The notes held by the mouse and the
    // computer keys end first, and every key is drawn released: the window lights the notes
    // still sounding again. Returns whether the keys moved.
    bool setOctaveShift(int shift);
    [[nodiscard]] int octaveShift() const { return mOctaveShift; }
    [[nodiscard]] int firstNote() const { return kFirstNote + 12 * mOctaveShift; }
    // The name of a C by its octave, middle C (note 60) being "C4": "C1" for note 24.
    [[nodiscard]] static std::string nameOfC(int note);
    // A note's name as it is spoken, letter, "sharp" and octave apart: "C 4" for note 60,
    // "C sharp 4" for 61, "B 3" for 59, "C -1" for 0 (notes 0 to 127).
    [[nodiscard]] static std::string spokenNoteName(int note);

    // The keys fill the space between the "Activate PC keyboard  input" check box and the tempo
    // box: from the check box's left edge, 5 pixels below it, to 5 pixels above the tempo box,
    // 35 white keys across the tab control's width; black keys 8/15 as high as white keys.
    [[nodiscard]] static KeyLayout layoutFromControls(const KeyRect& activationBox,
                                                      const KeyRect& tabControl,
                                                      const KeyRect& tempoEdit);
    // w: width of a white key, h: height of a white key, bh: height of a black key.
    void layoutKeys(int x, int y, int w, int h, int bh);
    [[nodiscard]] int keyAtPoint(int x, int y) const;
    // Bounding rectangle of all keys; empty before the layout.
    [[nodiscard]] KeyRect area() const;

    [[nodiscard]] const PianoKey& key(int keyIndex) const;
    [[nodiscard]] bool isPressed(int keyIndex) const;
    // For the main window's noteOn/noteOff: returns whether the key's look changed. Indices
    // outside 0..59 change nothing.
    bool setPressed(int keyIndex, bool pressed);
    // Releases every key; returns whether any changed.
    bool releaseAll();

    // Velocity of the mouse and the computer keyboard: the main window's velocity control.
    void setVelocity(int velocity) { mVelocity = velocity; }
    [[nodiscard]] int velocity() const { return mVelocity; }

    void pressKey(int keyIndex);
    void releaseKey(int keyIndex);

    // Left button down or double click at a point. Returns whether a key was hit and the mouse
    // is now held by it.
    bool mousePress(int x, int y);
    // Dragging across the keys ends the note of the key that is left before it starts the
    // note of the key that is entered.
    void mouseMove(int x, int y);
    // Left button up, any other button, or loss of the mouse.
    void endMousePress();
    [[nodiscard]] int mouseKey() const { return mMouseKey; }
    [[nodiscard]] bool mouseCaptured() const { return mMouseCaptured; }

    // A key event of the computer keyboard, by scan code. Returns whether the event is taken
    // (and must not reach the focused control): mapped keys while active; auto-repeats play
    // nothing. The release of a key that was played is taken even after the keyboard was
    // switched off, so that switching off while holding a key leaves no note sounding.
    //
    // Holding a key repeats it. Repeats marked as such, and presses of a key that is held
    // already, play nothing. On X11 a repeat comes as a release and a press with the same
    // time stamp, and the window system does not always mark them: with a time stamp (not 0),
    // the release of a held key therefore waits as pending. A press of the same key with the
    // same time stamp makes the pair a repeat; any other key event, or
    // confirmPendingRelease() once the press is overdue, ends the note.
    bool computerKey(int scanCode, bool released, bool autoRepeat, bool active,
                     unsigned long timestamp = 0);
    [[nodiscard]] bool hasPendingRelease() const { return mPendingKey != -1; }
    void confirmPendingRelease();
    // Ends the notes of all keys held on the computer keyboard: their releases will go to
    // another window once this one loses the keyboard.
    void releaseComputerKeys();

private:
    DlgBridge& mBridge;
    std::array<PianoKey, kKeyCount> mKeys{};
    int mVelocity = kDefaultVelocity;
    int mOctaveShift = 0;
    int mMouseKey = -1;
    bool mMouseCaptured = false;
    std::bitset<kKeyCount> mComputerHeld;
    int mPendingKey = -1;
    unsigned long mPendingTimestamp = 0;
};
