#include "bridge/tvl.h"
#include "bridge/tvl_pacing.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct RecordDeleter {
    void operator()(TVLCancellation* record) const { tvl_cancellation_destroy(record); }
};
using Record = std::unique_ptr<TVLCancellation, RecordDeleter>;

// A wait far longer than any test: 100 seconds' worth of bytes.
constexpr int64_t rate = 1000;
constexpr size_t longWait = 100 * rate;

struct Waiter {
    Record record{tvl_cancellation_create()};
    std::future<int> result;
    void start() {
        result = std::async(std::launch::async,
                            [this] { return tvl_pace(&tvl_receive_lane, longWait, record.get()); });
    }
    // How long the wait takes to end once told to.
    milliseconds endsWithin(milliseconds limit) {
        Clock::time_point asked = Clock::now();
        EXPECT_EQ(result.wait_for(limit), std::future_status::ready);
        return std::chrono::duration_cast<milliseconds>(Clock::now() - asked);
    }
};

class Pacing : public testing::Test {
protected:
    void TearDown() override { tvl_set_total_bandwidth(0, 0); }
};

} // namespace

TEST_F(Pacing, UnlimitedLanePassesAtOnceButACancelledRecordNever) {
    tvl_set_total_bandwidth(0, 0);
    Record record(tvl_cancellation_create());
    EXPECT_EQ(tvl_pace(&tvl_receive_lane, longWait, record.get()), 1);
    EXPECT_EQ(tvl_pace(&tvl_send_lane, 0, nullptr), 1);
    tvl_cancellation_request(record.get());
    EXPECT_EQ(tvl_pace(&tvl_receive_lane, 0, record.get()), 0);
    EXPECT_EQ(tvl_pace(&tvl_receive_lane, 10, record.get()), 0);
}

// The wait sleeps in slices of 50 ms, so either event ends it within about
// that; the limits leave room for a loaded machine.
TEST_F(Pacing, AWaitEndsSoonAfterACancelOrANewRate) {
    tvl_set_total_bandwidth(rate, 0);
    Waiter cancelled;
    cancelled.start();
    std::this_thread::sleep_for(milliseconds(100));
    tvl_cancellation_request(cancelled.record.get());
    EXPECT_LT(cancelled.endsWithin(milliseconds(2000)), milliseconds(500));
    EXPECT_EQ(cancelled.result.get(), 0);

    tvl_set_total_bandwidth(rate, 0);
    Waiter released;
    released.start();
    std::this_thread::sleep_for(milliseconds(100));
    tvl_set_total_bandwidth(0, 0);
    EXPECT_LT(released.endsWithin(milliseconds(2000)), milliseconds(500));
    EXPECT_EQ(released.result.get(), 1);
}

// Large deliveries are passed on whole only while no limit holds them back;
// under a limit the counters must keep moving in small steps.
TEST_F(Pacing, ALimitedLaneHandsOutSmallPieces) {
    constexpr size_t large = 2 * 1024 * 1024;
    tvl_set_total_bandwidth(0, rate);
    EXPECT_EQ(tvl_paced_piece(&tvl_receive_lane, large), large);
    EXPECT_LE(tvl_paced_piece(&tvl_send_lane, large), 16384u);
    EXPECT_EQ(tvl_paced_piece(&tvl_send_lane, 100), 100u);
}
