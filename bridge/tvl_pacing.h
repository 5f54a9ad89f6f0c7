/* Inside the bridge: drawing bytes from a shared pacing lane. */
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

/* How many of bytes a data callback should pace and pass on at once: all of
 * them on an unlimited lane, small pieces on a limited one, so progress
 * keeps moving when libcurl hands over large buffers. */
size_t tvl_paced_piece(PacingLane* lane, size_t bytes);

#ifdef __cplusplus
}
#endif

#endif
