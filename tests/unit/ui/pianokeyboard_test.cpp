#include "ui/pianokeyboard.h"

#include "midi/dlgbridge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Plays like the main window: a note already sounding is not started again, and "changed" says
// whether a key's look changed.
class RecordingBridge : public DlgBridge
{
public:
    void noteOn(int note, int velocity, bool& changed) override
    {
        changed = false;
        if (velocity == 0 || sounding.count(note) != 0) {
            return;
        }
        sounding.insert(note);
        changed = shows(note);
        events.push_back("on " + std::to_string(note) + " " + std::to_string(velocity));
    }
    void noteOff(int note, int velocity, bool& changed) override
    {
        changed = sounding.erase(note) != 0 && shows(note);
        events.push_back("off " + std::to_string(note) + " " + std::to_string(velocity));
    }
    void allNotesOff() override { sounding.clear(); }
    void repaint() override { ++repaints; }

    // Whether the keyboard shows the note, as the window asks its keys.
    bool shows(int note) const { return note >= firstNote && note < firstNote + PianoKeyboard::kKeyCount; }

    std::vector<std::string> events;
    std::set<int> sounding;
    int repaints = 0;
    int firstNote = PianoKeyboard::kFirstNote;
};

using Events = std::vector<std::string>;

class PianoKeyboardTest : public ::testing::Test
{
protected:
    // White keys 20 wide and 100 high, black keys 53 high, from (10, 50).
    void SetUp() override { keys.layoutKeys(10, 50, 20, 100, 53); }

    RecordingBridge bridge;
    PianoKeyboard keys{bridge};
};

TEST_F(PianoKeyboardTest, LayoutPlacesWhiteAndBlackKeysOfEveryOctave)
{
    struct Row
    {
        int key;
        KeyRect rect;
        bool white;
    };
    const Row rows[] = {
        {0, {10, 50, 29, 149}, true},   {2, {30, 50, 49, 149}, true},
        {1, {22, 50, 37, 102}, false},  {3, {42, 50, 57, 102}, false},
        {4, {50, 50, 69, 149}, true},   {5, {70, 50, 89, 149}, true},
        {6, {82, 50, 97, 102}, false},  {8, {102, 50, 117, 102}, false},
        {10, {122, 50, 137, 102}, false}, {11, {130, 50, 149, 149}, true},
        {12, {150, 50, 169, 149}, true}, {13, {162, 50, 177, 102}, false},
        {59, {690, 50, 709, 149}, true}, {58, {682, 50, 697, 102}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(keys.key(row.key).rect, row.rect);
        EXPECT_EQ(keys.key(row.key).white, row.white);
        EXPECT_FALSE(keys.key(row.key).pressed);
    }
    const KeyRect area = keys.area();
    EXPECT_EQ(area, (KeyRect{10, 50, 709, 149}));
}

TEST_F(PianoKeyboardTest, HitTestPrefersBlackKeysAndLeavesGapsEmpty)
{
    struct Row
    {
        int x;
        int y;
        int key;
    };
    const Row rows[] = {
        {29, 60, 1},   // the one-pixel gap between keys 0 and 2, high up: black key 1
        {29, 120, -1}, // the same gap below the black keys: nothing
        {25, 60, 1},   // white key 0 under black key 1
        {25, 120, 0},
        {20, 148, 0},
        {20, 149, -1}, // bottom edge lies outside
        {9, 60, -1},
        {160, 120, 12},
        {165, 101, 13},
        {705, 60, 59},
        {709, 60, -1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(keys.keyAtPoint(row.x, row.y), row.key) << row.x << "," << row.y;
    }
}

TEST_F(PianoKeyboardTest, MouseDragEndsEachNoteBeforeTheNextStarts)
{
    keys.setVelocity(90);
    EXPECT_TRUE(keys.mousePress(15, 120)); // key 0
    EXPECT_TRUE(keys.isPressed(0));
    keys.mouseMove(20, 120); // same key: nothing
    keys.mouseMove(35, 120); // key 2
    keys.mouseMove(35, 160); // off the keyboard
    keys.mouseMove(25, 60);  // key 1
    keys.endMousePress();
    EXPECT_EQ(bridge.events, (Events{"on 24 90", "off 24 0", "on 26 90", "off 26 0", "on 25 90",
                                     "off 25 0"}));
    EXPECT_FALSE(keys.mouseCaptured());
    EXPECT_EQ(keys.mouseKey(), -1);
    for (int k = 0; k < PianoKeyboard::kKeyCount; ++k) {
        EXPECT_FALSE(keys.isPressed(k)) << k;
    }
    EXPECT_EQ(bridge.repaints, 6);
}

TEST_F(PianoKeyboardTest, PressOutsideTheKeysStartsNothing)
{
    EXPECT_FALSE(keys.mousePress(29, 120));
    keys.mouseMove(15, 120);
    keys.endMousePress();
    EXPECT_TRUE(bridge.events.empty());
}

TEST_F(PianoKeyboardTest, MousePressOnANoteAlreadySoundingLeavesTheKeyAndReleaseEndsIt)
{
    bool changed = false;
    bridge.noteOn(60, 100, changed); // from MIDI
    keys.setPressed(36, true);
    bridge.events.clear();

    EXPECT_TRUE(keys.mousePress(keys.key(36).rect.left + 1, 140));
    EXPECT_TRUE(bridge.events.empty());
    EXPECT_TRUE(keys.isPressed(36));
    keys.endMousePress();
    EXPECT_EQ(bridge.events, (Events{"off 60 0"}));
    EXPECT_FALSE(keys.isPressed(36));
}

TEST_F(PianoKeyboardTest, ComputerKeyPlaysOnceThroughAutoRepeatAndIsTakenOnlyWhileActive)
{
    const int q = 16;
    EXPECT_TRUE(keys.computerKey(q, false, false, true));
    EXPECT_TRUE(keys.computerKey(q, true, true, true)); // X11 repeats come as release+press
    EXPECT_TRUE(keys.computerKey(q, false, true, true));
    EXPECT_TRUE(keys.isPressed(24));
    EXPECT_TRUE(keys.computerKey(q, true, false, true));
    EXPECT_EQ(bridge.events, (Events{"on 48 127", "off 48 0"}));

    bridge.events.clear();
    EXPECT_FALSE(keys.computerKey(q, false, false, false));
    EXPECT_FALSE(keys.computerKey(q, true, false, false));
    EXPECT_FALSE(keys.computerKey(30, false, false, true)); // A is not a piano key
    EXPECT_TRUE(bridge.events.empty());
}

TEST_F(PianoKeyboardTest, UnmarkedRepeatsOfX11PlayNothing)
{
    const int q = 16;
    const int w = 17;
    EXPECT_TRUE(keys.computerKey(q, false, false, true, 100));
    // A release and a press of one time stamp: a repeat the window system did not mark.
    EXPECT_TRUE(keys.computerKey(q, true, false, true, 600));
    EXPECT_TRUE(keys.hasPendingRelease());
    EXPECT_TRUE(keys.computerKey(q, false, false, true, 600));
    EXPECT_FALSE(keys.hasPendingRelease());
    // Another press of a held key (X11 with detectable auto-repeat sends only presses).
    EXPECT_TRUE(keys.computerKey(q, false, false, true, 640));
    EXPECT_EQ(bridge.events, (Events{"on 48 127"}));
    EXPECT_TRUE(keys.isPressed(24));

    // The real release waits for a press that does not come, then ends the note.
    EXPECT_TRUE(keys.computerKey(q, true, false, true, 900));
    EXPECT_EQ(bridge.events, (Events{"on 48 127"}));
    keys.confirmPendingRelease();
    EXPECT_EQ(bridge.events, (Events{"on 48 127", "off 48 0"}));
    EXPECT_FALSE(keys.isPressed(24));
    keys.confirmPendingRelease(); // nothing left to end
    EXPECT_EQ(bridge.events.size(), 2u);

    // Any other key event ends a waiting release first, so the order of the notes holds.
    bridge.events.clear();
    keys.computerKey(q, false, false, true, 1000);
    keys.computerKey(q, true, false, true, 1100);
    keys.computerKey(w, false, false, true, 1100);
    EXPECT_EQ(bridge.events, (Events{"on 48 127", "off 48 0", "on 50 127"}));
    // A release without a time stamp ends its note at once.
    keys.computerKey(w, true, false, true, 0);
    EXPECT_FALSE(keys.hasPendingRelease());
    EXPECT_EQ(bridge.events.back(), "off 50 0");
}

TEST_F(PianoKeyboardTest, SwitchingOffWhileAKeyIsHeldStillEndsItsNote)
{
    const int z = 44;
    EXPECT_TRUE(keys.computerKey(z, false, false, true));
    EXPECT_FALSE(keys.computerKey(z, false, true, false)); // repeats now type
    EXPECT_TRUE(keys.computerKey(z, true, false, false));
    EXPECT_FALSE(keys.computerKey(z, true, false, false)); // only once
    EXPECT_EQ(bridge.events, (Events{"on 36 127", "off 36 0"}));
}

TEST_F(PianoKeyboardTest, LosingTheKeyboardEndsHeldComputerKeys)
{
    keys.computerKey(44, false, false, true);
    keys.computerKey(16, false, false, true);
    keys.mousePress(15, 120);
    keys.releaseComputerKeys();
    EXPECT_EQ(bridge.events, (Events{"on 36 127", "on 48 127", "on 24 127", "off 36 0", "off 48 0"}));
    EXPECT_TRUE(keys.isPressed(0));
}

TEST(PianoKeyboardStaticTest, LayoutComesFromTheControlsAroundTheKeys)
{
    // The main window's template at base units 6 x 13: check box 1014 at (11, 362) 159 x 16,
    // tab control 1109 971 wide, tempo box 1064 at y 546.
    const KeyLayout layout = PianoKeyboard::layoutFromControls(
        {11, 362, 170, 378}, {11, 11, 982, 354}, {612, 546, 656, 569});
    EXPECT_EQ(layout, (KeyLayout{11, 383, 27, 158, 84}));
}

TEST(PianoKeyboardStaticTest, KeysAndNotes)
{
    RecordingBridge bridge;
    const PianoKeyboard keys(bridge);
    EXPECT_EQ(keys.keyOfNote(24), 0);
    EXPECT_EQ(keys.keyOfNote(83), 59);
    EXPECT_EQ(keys.keyOfNote(23), -1);
    EXPECT_EQ(keys.keyOfNote(84), -1);
    EXPECT_EQ(keys.noteOfKey(36), 60);
    const bool whites[12] = {true, false, true, false, true, true, false, true, false, true, false, true};
    for (int k = 0; k < 24; ++k) {
        EXPECT_EQ(PianoKeyboard::isWhiteKey(k), whites[k % 12]) << k;
    }
}

} // namespace

TEST(PianoKeyboardOctaveTest, ShiftMovesTheNotesWithinTheMidiRangeAndEndsHeldNotesFirst)
{
    RecordingBridge bridge;
    PianoKeyboard keys(bridge);
    keys.layoutKeys(0, 0, 10, 50, 30);
    ASSERT_TRUE(keys.mousePress(5, 40));                   // key 0, note 24
    EXPECT_TRUE(keys.computerKey(16, false, false, true)); // Q: key 24, note 48

    EXPECT_TRUE(keys.setOctaveShift(1));
    bridge.firstNote = keys.firstNote();
    // The mouse's and the computer key's notes ended with the keys they were played on.
    EXPECT_EQ(bridge.events,
              (std::vector<std::string>{"on 24 127", "on 48 127", "off 24 0", "off 48 0"}));
    EXPECT_FALSE(keys.isPressed(0));
    EXPECT_EQ(keys.firstNote(), 36);
    EXPECT_EQ(keys.keyOfNote(36), 0);
    EXPECT_EQ(keys.keyOfNote(24), -1);

    bridge.events.clear();
    keys.computerKey(16, false, false, true); // Q now plays an octave higher
    EXPECT_EQ(bridge.events, std::vector<std::string>{"on 60 127"});

    // Clamped to the MIDI notes: 0..59 at the bottom, 60..119 at the top.
    EXPECT_TRUE(keys.setOctaveShift(-7));
    EXPECT_EQ(keys.firstNote(), 0);
    EXPECT_FALSE(keys.setOctaveShift(PianoKeyboard::kMinOctaveShift));
    keys.setOctaveShift(9);
    EXPECT_EQ(keys.noteOfKey(PianoKeyboard::kKeyCount - 1), 119);

    EXPECT_EQ(PianoKeyboard::nameOfC(24), "C1");
    EXPECT_EQ(PianoKeyboard::nameOfC(0), "C-1");
    EXPECT_EQ(PianoKeyboard::nameOfC(60), "C4");
}

TEST(PianoKeyNames, SpokenNamesTellLetterSharpAndOctave)
{
    const struct
    {
        int note;
        const char* name;
    } cases[] = {
        {60, "C 4"},       {61, "C sharp 4"}, {59, "B 3"},   {69, "A 4"},  {70, "A sharp 4"},
        {24, "C 1"},       {0, "C -1"},       {11, "B -1"}, {127, "G 9"}, {66, "F sharp 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PianoKeyboard::spokenNoteName(c.note), c.name) << c.note;
}
