#pragma once
// The notices the window shows one after another in its notice line. Several can arrive at
// once (the user's firmware files at start-up, MIDI being off): each is shown for its few
// seconds in the order it came, instead of the last one hiding the others. A notice that is
// shown or waiting already is not queued twice, and a flood keeps its first few. A notice
// about the state of a subject (a MIDI port) gives way to a newer one about the same subject:
// a waiting one is replaced, a shown one is replaced at once.
#include <cstddef>
#include <deque>
#include <string>

class NoticeQueue
{
public:
    static constexpr std::size_t kMaxWaiting = 8;

    // Queues a notice; true when it is to be shown now: nothing was being shown, or the
    // notice shown is about the same subject.
    bool push(const std::string& text, const std::string& subject = {});
    // The shown notice has had its time: true when another one is shown now, false when the
    // line is empty.
    bool next();

    [[nodiscard]] bool isShowing() const { return mShowing; }
    // The notice shown now; empty when none is.
    [[nodiscard]] const std::string& current() const { return mCurrent; }
    [[nodiscard]] std::size_t waiting() const { return mWaiting.size(); }

private:
    struct Waiting
    {
        std::string text;
        std::string subject;
    };
    bool mShowing = false;
    std::string mCurrent;
    std::string mCurrentSubject;
    std::deque<Waiting> mWaiting;
};
