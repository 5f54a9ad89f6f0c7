#include "tvl_pacing.h"

#include "tvl_cancellation.h"

#include <time.h>

/* Reservations and sleeps are at most this long, so a cancel request or a
 * new rate is noticed within it. */
#define TVL_SLICE 0.05

/* libcurl's default buffer: the step progress moved in under a limit
 * before transfers used larger buffers. */
#define TVL_PACED_PIECE 16384

static double monotonic_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void sleep_for(double seconds) {
    struct timespec pause = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&pause, NULL);
}

static uint32_t generation(PacingLane* lane) {
    pthread_mutex_lock(&lane->mutex);
    uint32_t value = lane->generation;
    pthread_mutex_unlock(&lane->mutex);
    return value;
}

/* Each reservation starts where the lane's previous one ended (or now when
 * the lane is idle), so all transfers of a direction share one schedule. */
int tvl_pace(PacingLane* lane, size_t bytes, const TVLCancellation* record) {
    double remaining = (double)bytes;
    while (remaining > 0) {
        if (tvl_is_cancelled(record))
            return 0;
        pthread_mutex_lock(&lane->mutex);
        if (lane->rate == 0) {
            pthread_mutex_unlock(&lane->mutex);
            return 1;
        }
        const double rate = (double)lane->rate;
        const double chunk = remaining < rate * TVL_SLICE ? remaining : rate * TVL_SLICE;
        const double now = monotonic_now();
        const double deadline = (lane->next > now ? lane->next : now) + chunk / rate;
        lane->next = deadline;
        const uint32_t reserved_in = lane->generation;
        pthread_mutex_unlock(&lane->mutex);

        while (!tvl_is_cancelled(record)) {
            const double left = deadline - monotonic_now();
            if (left <= 0) {
                remaining -= chunk;
                break;
            }
            sleep_for(left < TVL_SLICE ? left : TVL_SLICE);
            /* A new rate reset the schedule: reserve this chunk again under it. */
            if (generation(lane) != reserved_in)
                break;
        }
    }
    return !tvl_is_cancelled(record);
}

/* libcurl checks its own cap only between reads, and on an FTP data
 * connection it first reads whatever the socket holds, up to a hundred
 * buffers: a fast link delivers a whole small file before the cap is looked
 * at. Waiting here, before the bytes are accepted, holds from the first one. */
int tvl_pace_capped(PacingLane* lane, TransferCap* cap, size_t bytes,
                    const TVLCancellation* record) {
    double deadline = 0.0;
    if (cap->rate > 0) {
        const double now = monotonic_now();
        deadline = (cap->next > now ? cap->next : now) + (double)bytes / (double)cap->rate;
        cap->next = deadline;
    }
    if (!tvl_pace(lane, bytes, record))
        return 0;
    while (!tvl_is_cancelled(record)) {
        const double left = deadline - monotonic_now();
        if (left <= 0)
            return 1;
        sleep_for(left < TVL_SLICE ? left : TVL_SLICE);
    }
    return 0;
}

size_t tvl_paced_piece(PacingLane* lane, size_t bytes) {
    pthread_mutex_lock(&lane->mutex);
    const int limited = lane->rate != 0;
    pthread_mutex_unlock(&lane->mutex);
    return limited && bytes > TVL_PACED_PIECE ? TVL_PACED_PIECE : bytes;
}
