/*
 * Holds the process-wide timeouts, the keepalive switch and the shared rate of each direction's
 * pacing lane. The three settings are separate atomics read without a lock, while a lane's rate,
 * next and generation change together under its mutex.
 */
#include "tvl_settings.h"

#include "tvl.h"

#include <stdatomic.h>

static _Atomic uint32_t connect_timeout = 30;
static _Atomic uint32_t stall_timeout = 60;
static _Atomic uint32_t keepalive_enabled = 1;

PacingLane tvl_receive_lane = {PTHREAD_MUTEX_INITIALIZER, 0, 0.0, 0};
PacingLane tvl_send_lane = {PTHREAD_MUTEX_INITIALIZER, 0, 0.0, 0};

uint32_t tvl_connect_timeout(void) {
    return atomic_load(&connect_timeout);
}
uint32_t tvl_stall_timeout(void) {
    return atomic_load(&stall_timeout);
}
uint32_t tvl_keepalive_enabled(void) {
    return atomic_load(&keepalive_enabled);
}

void tvl_set_network_defaults(uint32_t connect, uint32_t stall, int keepalive) {
    /* One value out of range drops the whole call: connect 10 with stall 60 leaves all three
       settings as they were, keepalive included. */
    if (connect < 15 || connect > 120 || stall < 30 || stall > 300)
        return;
    atomic_exchange(&connect_timeout, connect);
    atomic_exchange(&stall_timeout, stall);
    atomic_exchange(&keepalive_enabled, keepalive ? 1u : 0u);
}

/* A new rate restarts the schedule at once and wakes the sleepers; the same
 * rate again leaves the running schedule alone. */
static void set_lane_rate(PacingLane* lane, int64_t limit) {
    /* A negative limit counts as 0, unlimited, so -1 after 0 is no change. */
    int64_t rate = limit > 0 ? limit : 0;
    pthread_mutex_lock(&lane->mutex);
    if (lane->rate != rate) {
        lane->rate = rate;
        lane->next = 0.0;
        lane->generation++;
    }
    pthread_mutex_unlock(&lane->mutex);
}

void tvl_set_total_bandwidth(int64_t receive_limit, int64_t send_limit) {
    set_lane_rate(&tvl_receive_lane, receive_limit);
    set_lane_rate(&tvl_send_lane, send_limit);
}
