/*
 * Checks a queue that feeds a line showing one notice at a time. The first notice pushed goes on
 * the line and later ones wait until next() moves them up; push() returns true when the line
 * itself changed. The tests drain the queue to see the order, and cover repeats, the limit on
 * waiting notices and newer notices that replace older ones on the same subject.
 */
#include "ui/noticequeue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every notice the line shows, in order, until it is empty.
std::vector<std::string> shownInTurn(NoticeQueue& queue)
{
    std::vector<std::string> shown;
    // The current notice is taken before next() is called, since next() replaces it. A queue that
    // shows nothing gives an empty list.
    if (queue.isShowing())
        shown.push_back(queue.current());
    while (queue.next())
        shown.push_back(queue.current());
    return shown;
}

TEST(NoticeQueueTest, NoticesThatArriveTogetherAreShownOneAfterAnother)
{
    NoticeQueue queue;
    EXPECT_TRUE(queue.push("a.bin is not 6144 bytes"));
    EXPECT_FALSE(queue.push("b.bin is not 6144 bytes"));
    EXPECT_FALSE(queue.push("MIDI is off"));
    EXPECT_EQ(queue.current(), "a.bin is not 6144 bytes");
    // This drains the queue, so the checks after it see an empty line.
    EXPECT_EQ(shownInTurn(queue),
              (std::vector<std::string>{"a.bin is not 6144 bytes", "b.bin is not 6144 bytes",
                                        "MIDI is off"}));
    EXPECT_FALSE(queue.isShowing());
    EXPECT_EQ(queue.current(), "");
    // An empty line shows the next notice at once.
    EXPECT_TRUE(queue.push("again"));
}

TEST(NoticeQueueTest, RepeatsAndFloodsDoNotPileUp)
{
    NoticeQueue queue;
    EXPECT_FALSE(queue.push(""));
    EXPECT_FALSE(queue.isShowing());
    queue.push("shown");
    queue.push("shown");
    queue.push("waiting");
    queue.push("waiting");
    // The repeats of the shown and of the waiting notice were both dropped. The notice on the line
    // is not counted, which leaves one.
    EXPECT_EQ(queue.waiting(), 1u);
    for (int n = 0; n < 20; ++n)
        queue.push("flood " + std::to_string(n));
    EXPECT_EQ(queue.waiting(), NoticeQueue::kMaxWaiting);
    const std::vector<std::string> shown = shownInTurn(queue);
    // The extra one is the notice on the line. The entries checked next show that a full queue
    // keeps its earliest notices in order.
    ASSERT_EQ(shown.size(), NoticeQueue::kMaxWaiting + 1);
    EXPECT_EQ(shown[1], "waiting");
    EXPECT_EQ(shown[2], "flood 0");
}

} // namespace

namespace {

TEST(NoticeQueueTest, ANoticeAboutAPortGivesWayToItsNewerState)
{
    struct Case
    {
        const char* what;
        bool olderShown; // the older notice is on the line (else it waits)
    };
    for (const Case c : {Case{"shown", true}, Case{"waiting", false}}) {
        SCOPED_TRACE(c.what);
        NoticeQueue queue;
        // Another notice takes the line first, so the one about the port has to wait.
        if (!c.olderShown) {
            EXPECT_TRUE(queue.push("a.bin is not 6144 bytes"));
        }
        EXPECT_EQ(queue.push("MIDI In 1 disconnected: Keys", "MIDI In 1"), c.olderShown);
        // A different subject, so this notice must survive the replacement below.
        EXPECT_FALSE(queue.push("KV5 disconnected: Synth", "MIDI Out 1"));
        // The device is back: the line says so at once, or in the older notice's turn.
        EXPECT_EQ(queue.push("MIDI In 1 connected: Keys", "MIDI In 1"), c.olderShown);
        std::vector<std::string> expected = {"MIDI In 1 connected: Keys", "KV5 disconnected: Synth"};
        if (!c.olderShown) {
            // The older waiting notice is gone, and the newer one stands behind the synth's. In
            // the other case the replacement happens on the line itself and so stays first.
            expected = {"a.bin is not 6144 bytes", "KV5 disconnected: Synth",
                        "MIDI In 1 connected: Keys"};
        }
        EXPECT_EQ(shownInTurn(queue), expected);
    }
}

} // namespace
