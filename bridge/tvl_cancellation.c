/*
 * Creates, fills and frees the record that an operation and its caller share. The counters are
 * atomic, so another thread can read progress or request cancellation while a transfer runs; the
 * option fields are plain and have to be set while nothing reads them. The record may also own a
 * kept signed-in session, which can be handed to another record and is closed on destruction.
 */
#include "tvl_cancellation.h"

#include "tvl_session.h"

#include <stdlib.h>
#include <string.h>

#define TVL_MAX_KEY_PATH 8192

/* Zeroed memory means no session, no key path and no pinned fingerprint; sent_bytes needs another
   start value, since 0 would read as a reported position. Returns NULL when memory runs out. */
TVLCancellation* tvl_cancellation_create(void) {
    TVLCancellation* record = calloc(1, sizeof *record);
    if (record)
        atomic_init(&record->sent_bytes, -1);
    return record;
}

void tvl_cancellation_destroy(TVLCancellation* record) {
    if (!record)
        return;
    /* Needs the record's fields still in place, so it comes before the frees. */
    tvl_close_authenticated(record);
    free(record->key_path);
    free(record);
}

int tvl_cancellation_holds_session(const TVLCancellation* record) {
    return record && record->authenticated;
}

/* Succeeds only when from holds a session and to holds none, as overwriting to's handle would lose
   it. Options, counters and key path stay with their own records. */
int tvl_cancellation_move_session(TVLCancellation* to, TVLCancellation* from) {
    if (!to || !from || to == from || to->authenticated || !from->authenticated)
        return 0;
    to->authenticated = from->authenticated;
    to->authenticated_multi = from->authenticated_multi;
    memcpy(to->authenticated_key, from->authenticated_key, sizeof to->authenticated_key);
    to->authenticated_ticket_spent = from->authenticated_ticket_spent;
    to->authenticated_mlst = from->authenticated_mlst;
    /* Clearing the source leaves the handle with one owner, so destroying both records does not
       close it twice. */
    from->authenticated = NULL;
    from->authenticated_multi = NULL;
    memset(from->authenticated_key, 0, sizeof from->authenticated_key);
    from->authenticated_ticket_spent = 0;
    from->authenticated_mlst = 0;
    return 1;
}

void tvl_cancellation_request(TVLCancellation* record) {
    if (record)
        atomic_exchange(&record->cancelled, 1);
}

int tvl_cancellation_requested(const TVLCancellation* record) {
    return tvl_is_cancelled(record);
}

int64_t tvl_received_bytes(const TVLCancellation* record) {
    return record ? atomic_load_explicit(&record->received_bytes, memory_order_relaxed) : 0;
}

int64_t tvl_downloaded_bytes(const TVLCancellation* record) {
    return record ? atomic_load_explicit(&record->downloaded_bytes, memory_order_relaxed) : 0;
}

int64_t tvl_sent_bytes(const TVLCancellation* record) {
    return record ? atomic_load_explicit(&record->sent_bytes, memory_order_relaxed) : -1;
}

/* A resume at 500 gives downloaded 0 and received 500; a negative offset counts as 0. */
void tvl_reset_download_progress(TVLCancellation* record, int64_t start_offset) {
    if (!record)
        return;
    atomic_exchange(&record->downloaded_bytes, 0);
    atomic_exchange(&record->received_bytes, start_offset > 0 ? start_offset : 0);
}

void tvl_reset_upload_progress(TVLCancellation* record) {
    if (record)
        atomic_exchange(&record->sent_bytes, -1);
}

int tvl_set_bandwidth(TVLCancellation* record, int64_t bytes_per_second) {
    if (!record || bytes_per_second < 0)
        return 0;
    record->bandwidth = bytes_per_second;
    return 1;
}

int tvl_set_active_ftp(TVLCancellation* record, int active) {
    if (!record)
        return 0;
    record->active_ftp = active ? 1 : 0;
    return 1;
}

int tvl_set_filename_encoding(TVLCancellation* record, int32_t encoding) {
    if (!record || encoding < 0)
        return 0;
    record->name_encoding = encoding;
    return 1;
}

static int is_base64_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

/* A SHA-256 in standard Base64: 43 digits and one padding character. */
static int is_sha256_fingerprint(const char* text) {
    /* Reads at most 45 bytes and wants exactly 44 before the NUL, so indexes 0 to 42 are digits
       and index 43 is the padding. */
    if (strnlen(text, TVL_FINGERPRINT_SIZE) != TVL_FINGERPRINT_SIZE - 1)
        return 0;
    for (size_t i = 0; i < TVL_FINGERPRINT_SIZE - 2; ++i) {
        if (!is_base64_digit(text[i]))
            return 0;
    }
    return text[TVL_FINGERPRINT_SIZE - 2] == '=';
}

int tvl_set_ssh(TVLCancellation* record, const char* fingerprint, const char* key_path) {
    if (!record || !fingerprint || !is_sha256_fingerprint(fingerprint))
        return 0;
    /* The copy is made before the old path is freed, so a failure leaves path and fingerprint as
       they were. A NULL or empty key_path clears the stored one. */
    char* path = NULL;
    if (key_path && key_path[0]) {
        if (key_path[0] != '/' || strnlen(key_path, TVL_MAX_KEY_PATH + 1) > TVL_MAX_KEY_PATH)
            return 0;
        if (!(path = strdup(key_path)))
            return 0;
    }
    free(record->key_path);
    record->key_path = path;
    memcpy(record->fingerprint, fingerprint, TVL_FINGERPRINT_SIZE);
    return 1;
}

int tvl_set_ssh_challenge(TVLCancellation* record, TVLChallengeCallback callback, void* context,
                          int use_agent) {
    /* A callback excludes the agent and needs a context; a NULL callback is accepted and removes
       an earlier one. */
    if (!record || (callback && (use_agent || !context)))
        return 0;
    /* The magic and a fresh round count land together. */
    const uint32_t head[2] = {TVL_CHALLENGE_MAGIC, 0};
    memcpy(&record->challenge_block, head, sizeof head);
    record->challenge_block.callback = callback;
    record->challenge_block.context = context;
    record->challenge_block.use_agent = use_agent ? 1 : 0;
    return 1;
}
