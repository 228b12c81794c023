#include "ui/noticequeue.h"

#include <algorithm>

bool NoticeQueue::push(const std::string& text)
{
    if (text.empty())
        return false;
    if (!mShowing) {
        mShowing = true;
        mCurrent = text;
        return true;
    }
    if (text == mCurrent || std::find(mWaiting.begin(), mWaiting.end(), text) != mWaiting.end() ||
        mWaiting.size() >= kMaxWaiting)
        return false;
    mWaiting.push_back(text);
    return false;
}

bool NoticeQueue::next()
{
    if (mWaiting.empty()) {
        mShowing = false;
        mCurrent.clear();
        return false;
    }
    mCurrent = std::move(mWaiting.front());
    mWaiting.pop_front();
    return true;
}
