/*
 * Checks the figures shown for a running upload: bytes, fraction, rate and time left. Samples pair
 * a byte position with a time in seconds, and the tests pass the times in, so nothing depends on a
 * clock. They cover limits, smoothing, stalls and a position that moves back.
 */
#include "transfer/core/UploadProgress.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tervalane {
namespace {

// The total is raised to at least 0 and the bytes are held between 0 and the total. A total of 0
// counts as complete, which avoids a division by zero. With no sample yet, there is no rate and no
// time left.
TEST(UploadProgress, ClampsItsStartAndTotal) {
    struct Case {
        std::int64_t bytes;
        std::int64_t total;
        std::int64_t expectedBytes;
        std::int64_t expectedTotal;
        double fraction;
    } cases[] = {
        {-5, 100, 0, 100, 0},
        {150, 100, 100, 100, 1},
        {25, 100, 25, 100, 0.25},
        {10, -1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const UploadProgress progress(c.bytes, c.total, 3);
        EXPECT_EQ(progress.bytes(), c.expectedBytes);
        EXPECT_EQ(progress.total(), c.expectedTotal);
        EXPECT_EQ(progress.fraction(), c.fraction);
        EXPECT_EQ(progress.bytesPerSecond(), 0);
        EXPECT_EQ(progress.secondsRemaining(), std::nullopt);
    }
}

TEST(UploadProgress, SmoothsTheRateBySampleSpacing) {
    UploadProgress progress(0, 10000, 10);
    // A sample counts if its time is later than the last one, here 10. An equal time, an earlier
    // one and a NaN are dropped, so the position stays at 0.
    for (double stale : {10.0, 9.0, std::numeric_limits<double>::quiet_NaN()}) {
        progress.sample(500, stale);
        EXPECT_EQ(progress.bytes(), 0);
    }
    // The first rate is taken as measured: 1000 bytes in one second. The 9000 bytes left then need
    // 9 seconds.
    progress.sample(1000, 11);
    EXPECT_EQ(progress.bytesPerSecond(), 1000);
    EXPECT_EQ(progress.secondsRemaining(), 9);
    progress.sample(3000, 12);
    // This second brought 2000 bytes. At a spacing of one second the new value weighs 1 -
    // exp(-2/3), about 0.487, so the rate moves from 1000 to about 1486.6.
    const double expected = 1000 + (1 - std::exp(-2.0 / 3.0)) * (2000 - 1000);
    EXPECT_DOUBLE_EQ(progress.bytesPerSecond(), expected);
    EXPECT_NEAR(progress.bytesPerSecond(), 1486.6, 0.05);
    EXPECT_DOUBLE_EQ(*progress.secondsRemaining(), 7000 / expected);
    EXPECT_EQ(progress.fraction(), 0.3);

    // A position past the end is cut to the total, and a finished upload has no time left to show.
    progress.sample(20000, 13);
    EXPECT_EQ(progress.bytes(), 10000);
    EXPECT_EQ(progress.fraction(), 1);
    EXPECT_EQ(progress.secondsRemaining(), std::nullopt);
}

TEST(UploadProgress, StallsTwoSecondsAfterTheLastMovement) {
    UploadProgress progress(0, 100000, 0);
    progress.sample(1000, 1);
    ASSERT_EQ(progress.bytesPerSecond(), 1000);
    // Quarter seconds are exact in binary, so tick 8 falls on 3.0, exactly two seconds after the
    // movement at 1.0. Tick 7, at 2.75, must still show the rate.
    for (int tick = 1; tick <= 8; ++tick) {
        progress.sample(1000, 1 + tick * 0.25);
        EXPECT_EQ(progress.bytesPerSecond() == 0, tick == 8) << tick;
    }
    EXPECT_EQ(progress.secondsRemaining(), std::nullopt);
    // After a stall the next movement is taken unsmoothed again.
    progress.sample(1500, 3.5);
    // 500 bytes in the half second since the last sample at 3.0 make 1000 per second; counted from
    // the last movement at 1.0 it would be 200.
    EXPECT_EQ(progress.bytesPerSecond(), 1000);
}

TEST(UploadProgress, RestartsWhenThePositionGoesBack) {
    UploadProgress progress(0, 1000, 0);
    progress.sample(600, 1);
    progress.sample(200, 2);
    EXPECT_EQ(progress.bytes(), 200);
    EXPECT_EQ(progress.bytesPerSecond(), 0);
    progress.sample(200, 2.5); // same position right after the restart: no stall yet
    progress.sample(400, 3);
    // 200 bytes since the sample at 2.5 make 400 per second, with no trace of the 600 from before
    // the restart.
    EXPECT_EQ(progress.bytesPerSecond(), 400);

    // A negative position is raised to 0, which lies behind 400 and so restarts the progress as
    // well.
    progress.sample(-7, 4);
    EXPECT_EQ(progress.bytes(), 0);
    EXPECT_EQ(progress.bytesPerSecond(), 0);
}

} // namespace
} // namespace tervalane
