#include "player/highresclock.h"

#include <gtest/gtest.h>

TEST(HighResClockTest, ReadingWithRestartStartsAgainNearZero)
{
    HighResClock clock;
    uint64_t first = clock.elapsedMicroseconds(false);
    uint64_t second = clock.elapsedMicroseconds(true);
    EXPECT_LE(first, second);
    EXPECT_LE(clock.elapsedMicroseconds(false), second + 1000000);
}
