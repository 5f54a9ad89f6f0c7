/* Test access to the fields of an operation record that no public function
 * reports. */
#ifndef RECORD_FIELDS_H
#define RECORD_FIELDS_H

#include "bridge/tvl.h"

#ifdef __cplusplus
extern "C" {
#endif

const char* inspected_fingerprint(const TVLCancellation* record); /* "" when none */
const char* inspected_key_path(const TVLCancellation* record);    /* NULL when none */
const TVLChallenge* inspected_challenge(const TVLCancellation* record);
int inspected_keeps_handle(const TVLCancellation* record);

#ifdef __cplusplus
}
#endif

#endif
