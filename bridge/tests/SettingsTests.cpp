#include "bridge/tvl.h"
#include "bridge/tvl_settings.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

struct Defaults {
    uint32_t connect;
    uint32_t stall;
    uint32_t keepalive;
    bool operator==(const Defaults&) const = default;
};

Defaults currentDefaults() {
    return {tvl_connect_timeout(), tvl_stall_timeout(), tvl_keepalive_enabled()};
}

struct LaneState {
    int64_t rate;
    double next;
    uint32_t generation;
};

LaneState read(PacingLane& lane) {
    pthread_mutex_lock(&lane.mutex);
    LaneState state{lane.rate, lane.next, lane.generation};
    pthread_mutex_unlock(&lane.mutex);
    return state;
}

void setNext(PacingLane& lane, double next) {
    pthread_mutex_lock(&lane.mutex);
    lane.next = next;
    pthread_mutex_unlock(&lane.mutex);
}

} // namespace

TEST(NetworkDefaults, StartsAtThirtySixtyAndKeepalive) {
    EXPECT_EQ(currentDefaults(), (Defaults{30, 60, 1}));
}

TEST(NetworkDefaults, AcceptsOnlyBothTimeoutsInRange) {
    struct Case {
        uint32_t connect, stall;
        int keepalive;
        Defaults expected;
    };
    const Defaults before{20, 40, 0};
    const Case cases[] = {
        {15, 30, 1, {15, 30, 1}}, {120, 300, 1, {120, 300, 1}}, {60, 60, 7, {60, 60, 1}},
        {14, 60, 1, before},      {121, 60, 1, before},         {60, 29, 1, before},
        {60, 301, 1, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connect << "/" << c.stall << "/" << c.keepalive);
        tvl_set_network_defaults(before.connect, before.stall, 0);
        tvl_set_network_defaults(c.connect, c.stall, c.keepalive);
        EXPECT_EQ(currentDefaults(), c.expected);
    }
}

TEST(PacingLanes, OnlyANewRateRestartsTheSchedule) {
    tvl_set_total_bandwidth(1000, 0);
    LaneState first = read(tvl_receive_lane);
    EXPECT_EQ(first.rate, 1000);
    EXPECT_EQ(first.next, 0.0);

    setNext(tvl_receive_lane, 42.0);
    tvl_set_total_bandwidth(1000, 0);
    LaneState same = read(tvl_receive_lane);
    EXPECT_EQ(same.generation, first.generation);
    EXPECT_EQ(same.next, 42.0);

    tvl_set_total_bandwidth(2000, 0);
    LaneState changed = read(tvl_receive_lane);
    EXPECT_EQ(changed.rate, 2000);
    EXPECT_EQ(changed.next, 0.0);
    EXPECT_EQ(changed.generation, first.generation + 1);
}

TEST(PacingLanes, NegativeLimitsMeanUnlimited) {
    tvl_set_total_bandwidth(500, 700);
    uint32_t sendGeneration = read(tvl_send_lane).generation;
    tvl_set_total_bandwidth(-1, -5);
    EXPECT_EQ(read(tvl_receive_lane).rate, 0);
    LaneState send = read(tvl_send_lane);
    EXPECT_EQ(send.rate, 0);
    EXPECT_EQ(send.generation, sendGeneration + 1);
}
