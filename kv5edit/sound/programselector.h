#pragma once
// Which of the instrument's 64 programs plays: the program box with its arrows, the Store
// button, the stored number, and the messages that select, store and reload a program on the
// instrument. Numbers 0 to 31 are the factory programs, 32 to 63 the user's; the box shows
// them from 1. What a selected program holds is the page's business.
#include <QObject>

#include <functional>

class DlgBridge;
class KV5Data;
class MidiOutput;
class QLineEdit;
class QPushButton;
class SettingsStore;
class UpDownCtrl;

class ProgramSelector : public QObject
{
    Q_OBJECT
public:
    static constexpr int kNoProgram = 255;
    static constexpr int kProgramCount = 64;
    static constexpr int kFirstUserProgram = 32;

    // The selector's controls; the page lays them out with the rest of its template.
    struct Controls
    {
        QLineEdit* program;
        UpDownCtrl* upDown;
        QPushButton* store;
    };
    using OutputQuery = std::function<bool()>;

    // program is the current program; anyOutputOpen tells whether an output is open.
    ProgramSelector(KV5Data& program, MidiOutput& output, DlgBridge& bridge,
                    SettingsStore& settings, OutputQuery anyOutputOpen);

    // Takes the controls over and follows the user's changes of them.
    void attach(const Controls& controls);

    [[nodiscard]] static bool isUserProgram(int program);
    [[nodiscard]] int current() const { return mNumber; }
    // No program is current, so that the next selection counts as a change.
    void forget() { mNumber = kNoProgram; }

    // At start: the stored number, which the page then selects; the arrows get their range.
    [[nodiscard]] int readStoredProgram();
    // When the window closes: the current number is stored (255 when none).
    void writeStoredProgram();

    // Makes program (0..63, not the current one) current on the instrument and returns true;
    // returns false and does nothing for any other number.
    bool select(int program);
    // Shows the current number in the box and at the arrows.
    void showNumber();
    // Store is possible: an output is open and a user program is current.
    [[nodiscard]] bool canStore() const;
    // Stores the playing sound into the current user program.
    void store();
    // Resets the instrument with no program current; returns the number that was current,
    // which the page selects again.
    int resetInstrument();
    // The instrument plays the current program as stored again, without touching the
    // editor's copy of it.
    void reloadStoredProgram();

signals:
    // The user typed a number 1 to 64 into the box, or stepped with the arrows (0..63).
    void programChosen(int program);

private:
    void commitProgramBox();
    void send(int status, int data1, int data2);
    [[nodiscard]] bool anyOutputOpen() const;

    KV5Data& mProgram;
    MidiOutput& mOutput;
    DlgBridge& mBridge;
    SettingsStore& mSettings;
    OutputQuery mAnyOutputOpen;
    int mNumber = kNoProgram;

    QLineEdit* mProgramBox = nullptr;
    UpDownCtrl* mUpDown = nullptr;
    QPushButton* mStore = nullptr;
};
