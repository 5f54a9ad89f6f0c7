#include "record_fields.h"

#include "bridge/tvl_cancellation.h"

const char* inspected_fingerprint(const TVLCancellation* record) {
    return record->fingerprint;
}

const char* inspected_key_path(const TVLCancellation* record) {
    return record->key_path;
}

const TVLChallenge* inspected_challenge(const TVLCancellation* record) {
    return &record->challenge_block;
}

int inspected_keeps_handle(const TVLCancellation* record) {
    return record->authenticated != NULL;
}
