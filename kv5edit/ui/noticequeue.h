#pragma once
// The notices the window shows one after another in its notice line. Several can arrive at
// once (the user's firmware files at start-up, MIDI being off): each is shown for its few
// seconds in the order it came, instead of the last one hiding the others. A notice that is
// shown or waiting already is not queued twice, and a flood keeps its first few.
#include <cstddef>
#include <deque>
#include <string>

class NoticeQueue
{
public:
    static constexpr std::size_t kMaxWaiting = 8;

    // Queues a notice; true when it is to be shown now, because nothing was being shown.
    bool push(const std::string& text);
    // The shown notice has had its time: true when another one is shown now, false when the
    // line is empty.
    bool next();

    [[nodiscard]] bool isShowing() const { return mShowing; }
    // The notice shown now; empty when none is.
    [[nodiscard]] const std::string& current() const { return mCurrent; }
    [[nodiscard]] std::size_t waiting() const { return mWaiting.size(); }

private:
    bool mShowing = false;
    std::string mCurrent;
    std::deque<std::string> mWaiting;
};
