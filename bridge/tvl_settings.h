/* Inside the bridge: the process-wide network defaults and the two pacing
 * lanes that every transfer draws on. */
#ifndef TVL_SETTINGS_H
#define TVL_SETTINGS_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Read atomically; a transfer setting up while they change may see a mix of
 * old and new values, which is harmless. */
uint32_t tvl_connect_timeout(void);
uint32_t tvl_stall_timeout(void);
uint32_t tvl_keepalive_enabled(void);

/* One direction's shared bandwidth schedule. The mutex guards the other
 * fields and is held only to read or update them, never while sleeping. */
typedef struct PacingLane {
    pthread_mutex_t mutex;
    int64_t rate;        /* bytes per second, 0 = unlimited */
    double next;         /* monotonic seconds at which the reserved budget runs out, 0 = none */
    uint32_t generation; /* bumped on every rate change so sleepers notice it */
} PacingLane;

extern PacingLane tvl_receive_lane; /* downloads and verifications */
extern PacingLane tvl_send_lane;    /* uploads */

#ifdef __cplusplus
}
#endif

#endif
