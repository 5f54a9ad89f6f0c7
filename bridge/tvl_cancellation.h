/* Inside the bridge: the layout of the operation record. C only: the
 * counters are C11 atomics. */
#ifndef TVL_CANCELLATION_H
#define TVL_CANCELLATION_H

#include "tvl.h"
#include "tvl_digest.h"
#include "tvl_library.h"

#include <stdatomic.h>
#include <stdint.h>

/* 44 Base64 characters and their NUL. */
#define TVL_FINGERPRINT_SIZE 45

struct TVLCancellation {
    _Atomic int32_t cancelled;
    /* Position reached in the local file, resume offset or upload start included. */
    _Atomic int64_t received_bytes;
    /* Written by the current download attempt alone. */
    _Atomic int64_t downloaded_bytes;
    /* Upload position the library reported as sent, -1 before the first report. */
    _Atomic int64_t sent_bytes;
    int64_t bandwidth; /* libcurl's own per-transfer cap, 0 = none */
    int32_t active_ftp;
    TVLChallenge challenge_block; /* read by the prompt hook through CURLOPT_PRIVATE */

    /* The kept signed-in handle and a digest of everything that decided
     * whom it signed in to, as whom and how (never the password itself); it
     * is taken again only when the next operation's digest is the same. */
    CURL* authenticated;
    CURLM* authenticated_multi; /* holds the handle's connection between operations */
    unsigned char authenticated_key[TVL_DIGEST_SIZE];
    /* An FTP-with-TLS session whose upload spent the TLS ticket its next
     * data connection would have to resume. */
    int32_t authenticated_ticket_spent;
    /* Whether the kept session's FTP server offers MLST: 0 not asked yet,
     * 1 offered, -1 not offered. The same key means the same server. */
    int32_t authenticated_mlst;
    int32_t name_encoding; /* the caller's filename encoding, only compared */

    char fingerprint[TVL_FINGERPRINT_SIZE]; /* first byte 0 = none pinned */
    char* key_path;
};

static inline int tvl_is_cancelled(const TVLCancellation* record) {
    return record && atomic_load_explicit(&record->cancelled, memory_order_relaxed) != 0;
}

#endif
