/*
 * Checks how short MIDI messages get from a backend thread to the thread that pumps. One test
 * injects notes from a second thread through a whole rig and compares the bytes that reach the
 * output; the other feeds a queue directly and looks at what it hands back.
 */
#include "midi/midirouter.h"
#include "midifixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Input reported on a backend thread while the UI thread pumps: every message is routed,
// in order, on the UI thread (ThreadSanitizer watches this one).
TEST(MidiEventQueueTest, InputFromABackendThreadIsRoutedInOrderOnThePumpingThread)
{
    MidiRig rig;
    rig.storeNames("Keys", "", "KV5", "");
    MidiDeviceManager& manager = rig.start();
    FakeDlgBridge bridge(&manager);
    MidiRouter router(manager);
    router.setDlgBridge(&bridge);
    manager.setIncomingHandler(&router);
    std::atomic<int> wakes{0};
    manager.eventQueue().setWake([&wakes] { ++wakes; });
    rig.platform.clearSent();

    constexpr int kNotes = 500;
    std::atomic<bool> finished{false};
    std::thread backend([&] {
        for (int i = 0; i < kNotes; ++i) {
            // The modulo keeps the note within a data byte's range of 0 to 127.
            rig.platform.inject("Keys", {0x90, static_cast<uint8_t>(i % 128), 100});
        }
        finished = true;
    });
    while (!finished) {
        rig.pump();
    }
    backend.join();
    // Takes what was queued after the loop's last pump; once joined, the backend adds nothing
    // more.
    rig.pump();
    // The callback refers to wakes, which is destroyed before rig and its manager.
    manager.eventQueue().setWake(nullptr);

    ASSERT_EQ(bridge.mCalls.size(), static_cast<size_t>(kNotes));
    const Bytes sent = rig.platform.sentBytes("KV5");
    ASSERT_EQ(sent.size(), 3u * kNotes);
    for (int i = 0; i < kNotes; ++i) {
        // Three bytes per note: for i = 130 the note is at index 391 and must be 2.
        EXPECT_EQ(sent[3 * static_cast<size_t>(i) + 1], i % 128) << i;
    }
    EXPECT_GE(wakes.load(), 1);
}

TEST(MidiEventQueueTest, SystemExclusiveAndStrayDataAreNotQueued)
{
    MidiEventQueue queue;
    const uint8_t sysex[] = {0xF0, 0x01, 0xF7};
    const uint8_t stray[] = {0x10};
    const uint8_t clock[] = {0xF8};
    queue.onShortMessage(1, sysex, sizeof sysex);
    queue.onShortMessage(1, stray, sizeof stray);
    queue.onShortMessage(1, clock, sizeof clock);
    std::vector<MidiEvent> events;
    queue.takeAll(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, 0xF8u);
    EXPECT_EQ(events[0].handle, 1);
}

} // namespace
