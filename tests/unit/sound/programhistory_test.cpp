#include "sound/kv5controllers.h"
#include "sound/programsnapshot.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A program with its start values and one parameter changed.
ProgramSnapshot withAttack(int attack)
{
    KV5Data program;
    setStartValues(program);
    if (attack >= 0)
        program[Param::AdsrAttack].set(static_cast<uint8_t>(attack));
    return snapshotOf(program);
}

constexpr uint64_t kSecond = 1'000'000;

} // namespace

TEST(ProgramSnapshotTest, UnknownParametersAreAlikeWhateverValueTheyHold)
{
    KV5Data a;
    KV5Data b;
    a.initialize(nullptr); // unknown with 255
    b.initialize(nullptr);
    b[Param::Resonance].set(9);
    b[Param::Resonance].clear(); // unknown with 0
    EXPECT_EQ(snapshotOf(a), snapshotOf(b));
    b[Param::Resonance].set(0);
    EXPECT_NE(snapshotOf(a), snapshotOf(b));
}

TEST(ProgramSnapshotTest, DifferencesComeInTheOrderOfAWholeProgram)
{
    KV5Data a;
    setStartValues(a);
    ProgramSnapshot from = snapshotOf(a);
    a[Param::ModWheelMode].set(3);
    a[Param::OscillatorMode].set(2);
    a[Param::AdsrAttack].set(1);
    a[Param::PortamentoTime].clear();
    EXPECT_EQ(differingParams(from, snapshotOf(a)),
              (std::vector<Param>{Param::PortamentoTime, Param::AdsrAttack,
                                  Param::OscillatorMode, Param::ModWheelMode}));

    KV5Data only;
    fillFromSnapshot(snapshotOf(a), differingParams(from, snapshotOf(a)), only);
    EXPECT_FALSE(only[Param::PortamentoTime].isKnown()); // unknown in the state: not sent
    EXPECT_EQ(only[Param::AdsrAttack].value(), 1);
    EXPECT_FALSE(only[Param::Waveform].isKnown()); // the same on both sides
}

TEST(ProgramHistoryTest, EachChangeIsAStepThatUndoesAndRedoes)
{
    ProgramHistory history(withAttack(-1));
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.record(withAttack(-1), ProgramHistory::kNoMerge, 0)); // nothing changed
    EXPECT_TRUE(history.record(withAttack(10), ProgramHistory::kNoMerge, 0));
    EXPECT_TRUE(history.record(withAttack(20), ProgramHistory::kNoMerge, 0));
    EXPECT_EQ(history.undo(), withAttack(10));
    EXPECT_EQ(history.undo(), withAttack(-1));
    EXPECT_FALSE(history.undo().has_value());
    EXPECT_EQ(history.redo(), withAttack(10));
    // A new change drops what was undone.
    history.record(withAttack(30), ProgramHistory::kNoMerge, 0);
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undoCount(), 2u);
}

TEST(ProgramHistoryTest, ChangesOfOneControlJoinWhileTheyComeQuickly)
{
    constexpr int kAttackSlider = 1026;
    ProgramHistory history(withAttack(0));
    for (int v = 1; v <= 5; ++v)
        history.record(withAttack(v), kAttackSlider, static_cast<uint64_t>(v) * kSecond / 2);
    EXPECT_EQ(history.undoCount(), 1u);
    // After a pause, or from another control, a new step begins; forceMerge (a slider still
    // held) joins whatever the pause.
    history.record(withAttack(6), kAttackSlider, 10 * kSecond);
    EXPECT_EQ(history.undoCount(), 2u);
    history.record(withAttack(7), kAttackSlider, 60 * kSecond, true);
    EXPECT_EQ(history.undoCount(), 2u);
    history.record(withAttack(8), 77, 60 * kSecond);
    EXPECT_EQ(history.undoCount(), 3u);
    // Dragged back to where the step began: the step is gone.
    history.record(withAttack(7), 77, 60 * kSecond);
    EXPECT_EQ(history.undoCount(), 2u);
    EXPECT_EQ(history.undo(), withAttack(5));
    // After an undo nothing joins the step undone to.
    history.record(withAttack(9), kAttackSlider, 60 * kSecond);
    EXPECT_EQ(history.undo(), withAttack(5));
}

TEST(ProgramHistoryTest, CleanPointFollowsUndoAndRedo)
{
    ProgramHistory history(withAttack(0));
    EXPECT_TRUE(history.isClean());
    history.record(withAttack(1), ProgramHistory::kNoMerge, 0);
    EXPECT_FALSE(history.isClean());
    history.markClean();
    EXPECT_EQ(history.cleanState(), withAttack(1));
    (void)history.undo();
    EXPECT_FALSE(history.isClean());
    (void)history.redo();
    EXPECT_TRUE(history.isClean());
    history.reset(withAttack(4));
    EXPECT_TRUE(history.isClean());
    EXPECT_FALSE(history.canUndo());
}

TEST(ProgramHistoryTest, OldestStepsGoBeyondTheLimit)
{
    ProgramHistory history(withAttack(0));
    for (size_t i = 1; i <= ProgramHistory::kMaxSteps + 10; ++i)
        history.record(withAttack(static_cast<int>(i % 128)), ProgramHistory::kNoMerge, 0);
    EXPECT_EQ(history.undoCount(), ProgramHistory::kMaxSteps);
}

// Another program or a loaded file starts anew within the history: each start has its own
// clean point and origin, and undoing past it brings back those from before.
TEST(ProgramHistoryTest, StartsKeepTheirOwnCleanPointAndOrigin)
{
    ProgramHistory history(withAttack(0), ProgramOrigin{1, {}});
    history.record(withAttack(5), ProgramHistory::kNoMerge, 0); // edited program 1
    history.startAnew(withAttack(40), ProgramOrigin{7, "/p/Bright Lead.kv5"}, 3, kSecond);
    EXPECT_TRUE(history.isClean());
    EXPECT_EQ(history.origin().program, 7);
    history.record(withAttack(41), ProgramHistory::kNoMerge, 2 * kSecond);
    history.markClean(ProgramOrigin{7, "/p/Saved.kv5"});

    EXPECT_EQ(history.undo(), withAttack(40));
    EXPECT_FALSE(history.isClean()); // against the saved state
    EXPECT_EQ(history.origin().presetPath, "/p/Saved.kv5");
    EXPECT_EQ(history.undo(), withAttack(5));
    EXPECT_EQ(history.origin().program, 1);
    EXPECT_TRUE(history.origin().presetPath.empty());
    EXPECT_EQ(history.cleanState(), withAttack(0));
    EXPECT_FALSE(history.isClean());
    EXPECT_EQ(history.redo(), withAttack(40));
    EXPECT_EQ(history.origin().program, 7);

    // Starts of one kind in quick succession (programs stepped through) are one step; a change
    // after a start is a step of its own.
    history.startAnew(withAttack(50), ProgramOrigin{8, {}}, 3, 10 * kSecond);
    history.startAnew(withAttack(60), ProgramOrigin{9, {}}, 3, 10 * kSecond + kSecond / 2);
    history.record(withAttack(61), 3, 10 * kSecond + kSecond / 2);
    EXPECT_EQ(history.undo(), withAttack(60));
    EXPECT_EQ(history.undo(), withAttack(40));
    EXPECT_EQ(history.origin().program, 7);

    // A renamed file is followed in every start that names it.
    history.changeOrigins([](ProgramOrigin& o) {
        if (o.presetPath == "/p/Saved.kv5")
            o.presetPath = "/p/Renamed.kv5";
    });
    EXPECT_EQ(history.origin().presetPath, "/p/Renamed.kv5");
}

TEST(ProgramHistoryTest, StartsBeyondTheLimitGoWithTheirSteps)
{
    ProgramHistory history(withAttack(0), ProgramOrigin{0, {}});
    for (size_t i = 1; i <= ProgramHistory::kMaxSteps + 10; ++i)
        history.startAnew(withAttack(static_cast<int>(i % 128)),
                          ProgramOrigin{static_cast<int>(i % 64), {}}, ProgramHistory::kNoMerge, 0);
    EXPECT_EQ(history.undoCount(), ProgramHistory::kMaxSteps);
    while (history.canUndo())
        (void)history.undo();
    EXPECT_EQ(history.origin().program, 10 % 64);
    EXPECT_TRUE(history.isClean());
}
