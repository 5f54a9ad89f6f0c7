/* Inside the bridge: drawing bytes from a shared pacing lane and a transfer's own cap. */
#ifndef TVL_PACING_H
#define TVL_PACING_H

#include "tvl.h"
#include "tvl_settings.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Blocks until the lane's schedule allows bytes more; 1 to go on, 0 when the
 * record was cancelled meanwhile. record may be NULL. */
int tvl_pace(PacingLane* lane, size_t bytes, const TVLCancellation* record);

/* One transfer's own rate cap. Only that transfer's thread touches it. */
typedef struct TransferCap {
    int64_t rate; /* bytes per second, 0 = none */
    double next;  /* monotonic seconds at which the reserved budget runs out, 0 = none */
} TransferCap;

/* Like tvl_pace, and also keeps the transfer to its own cap. Both waits run
 * at once, so the slower of the two sets the pace. */
int tvl_pace_capped(PacingLane* lane, TransferCap* cap, size_t bytes,
                    const TVLCancellation* record);

/* How many of bytes a data callback should pace and pass on at once: all of
 * them on an unlimited lane, small pieces on a limited one, so progress
 * keeps moving when libcurl hands over large buffers. */
size_t tvl_paced_piece(PacingLane* lane, size_t bytes);

#ifdef __cplusplus
}
#endif

#endif
