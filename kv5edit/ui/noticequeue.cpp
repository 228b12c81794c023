/*
 * Keeps one shown notice and a bounded line of waiting ones: push fills the shown place or joins
 * the end of the line, and next moves the front one up when the shown one's time is over.
 */
#include "ui/noticequeue.h"

#include <algorithm>

bool NoticeQueue::push(const std::string& text, const std::string& subject)
{
    if (text.empty())
        return false;
    if (!subject.empty()) {
        // The newer state of the subject is what counts.
        std::erase_if(mWaiting, [&subject](const Waiting& w) { return w.subject == subject; });
        if (mShowing && mCurrentSubject == subject) {
            mCurrent = text;
            return true;
        }
    }
    if (!mShowing) {
        mShowing = true;
        mCurrent = text;
        mCurrentSubject = subject;
        return true;
    }
    // Repeats are found by text alone, so the same words about another subject are dropped too;
    // with eight waiting, a ninth is refused.
    if (text == mCurrent ||
        std::any_of(mWaiting.begin(), mWaiting.end(), [&text](const Waiting& w) { return w.text == text; }) ||
        mWaiting.size() >= kMaxWaiting)
        return false;
    mWaiting.push_back({text, subject});
    return false;
}

bool NoticeQueue::next()
{
    if (mWaiting.empty()) {
        mShowing = false;
        mCurrent.clear();
        mCurrentSubject.clear();
        return false;
    }
    mCurrent = std::move(mWaiting.front().text);
    mCurrentSubject = std::move(mWaiting.front().subject);
    mWaiting.pop_front();
    return true;
}
