/*
 * Compares a server file with a local one while it downloads, keeping none of the received data.
 * verify_file attaches a Comparison to the session's handle, and compare_prefix checks the
 * arriving chunks against the local bytes at the same offset, paced on the shared receive lane.
 * VERIFY_PREFIX ends once length bytes match, whatever follows; VERIFY_CONTENTS also takes extra
 * server bytes as a mismatch.
 */
#include "tvl_operation.h"
#include "tvl_pacing.h"
#include "tvl_session.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#define TVL_COMPARE_PIECE 8192

typedef enum { VERIFY_PREFIX, VERIFY_CONTENTS } VerifyMode;

typedef struct Comparison {
    TVLCancellation* record;
    int fd;
    int64_t length;
    /* Bytes proven equal so far and also the next local offset to read; it moves only after a
       match. */
    int64_t compared;
    int32_t mismatch;
    int32_t local_error;
    VerifyMode mode;
    TransferCap cap;
} Comparison;

/* Positional reads only: the caller's file position stays where it was. */
static ssize_t read_at(int fd, char* buffer, size_t size, int64_t offset) {
    ssize_t got;
    do
        got = pread(fd, buffer, size, (off_t)offset);
    while (got < 0 && errno == EINTR);
    return got;
}

static size_t compare_prefix(char* bytes, size_t size, size_t count, void* context) {
    Comparison* comparison = context;
    size_t n;
    if (!tvl_byte_count(size, count, &n))
        return 0;
    /* With length 1000 and 900 compared, a chunk of 200 is refused before any local read. */
    if (comparison->mode == VERIFY_CONTENTS &&
        (uint64_t)n > (uint64_t)(comparison->length - comparison->compared)) {
        comparison->mismatch = 1; /* the server file is longer */
        return 0;
    }
    if (!tvl_pace_capped(&tvl_receive_lane, &comparison->cap, n, comparison->record))
        return 0;
    char local[TVL_COMPARE_PIECE];
    size_t taken = 0;
    while (taken < n && comparison->compared < comparison->length) {
        size_t piece = n - taken;
        if (piece > TVL_COMPARE_PIECE)
            piece = TVL_COMPARE_PIECE;
        /* Stops at length, so a prefix check ignores the rest of a chunk: with 100 bytes left, 100
           are compared. */
        if ((uint64_t)piece > (uint64_t)(comparison->length - comparison->compared))
            piece = (size_t)(comparison->length - comparison->compared);
        ssize_t got = read_at(comparison->fd, local, piece, comparison->compared);
        if (got < 0) {
            comparison->local_error = errno;
            return 0;
        }
        /* A local file shorter than promised differs too. */
        if (got == 0 || memcmp(local, bytes + taken, (size_t)got) != 0) {
            /* compared stays at the start of the differing piece, not at the differing byte. */
            comparison->mismatch = 1;
            return 0;
        }
        taken += (size_t)got;
        comparison->compared += got;
    }
    /* A proven prefix stops the download: the rest need not travel. */
    if (comparison->mode == VERIFY_PREFIX && comparison->compared == comparison->length)
        return 0;
    return n;
}

static TVLResult verify_file(const char* url, const char* user, const char* password, int tls,
                             int fd, int64_t length, TVLCancellation* record, VerifyMode mode) {
    TVLResult result = tvl_result_preset();
    /* An empty prefix is refused, but empty contents are allowed: any byte from the server is then
       a mismatch. */
    if (length < 0 || fd < 0 || (mode == VERIFY_PREFIX && length == 0))
        return result;
    CURL* handle = tvl_session(url, user, password, tls, TVL_RECEIVING, record);
    if (!handle)
        return result;
    Comparison comparison = {record, fd, length, 0, 0, 0, mode, {record->bandwidth, 0.0}};
    if (tvl_set_writer(handle, compare_prefix, &comparison)) {
        tvl_session_perform(record, &result);
        /* A server file that ends early sets no mismatch; only a value below length shows it. */
        result.value = comparison.compared;
        result.flag = comparison.mismatch;
        result.local_error = comparison.local_error;
        /* The callback stops a proven prefix by returning 0, which libcurl reports as a write
           error. That one case is turned back into success; a mismatch, a local read error or a
           cancel keeps its code. */
        if (mode == VERIFY_PREFIX && result.code == CURLE_WRITE_ERROR && !comparison.mismatch &&
            comparison.compared == length && !tvl_is_cancelled(record))
            result.code = CURLE_OK;
    }
    tvl_end_session(record, &result);
    return result;
}

TVLResult tvl_verify_prefix(const char* url, const char* user, const char* password, int tls,
                            int fd, int64_t length, TVLCancellation* record) {
    return verify_file(url, user, password, tls, fd, length, record, VERIFY_PREFIX);
}

TVLResult tvl_verify_contents(const char* url, const char* user, const char* password, int tls,
                              int fd, int64_t length, TVLCancellation* record) {
    return verify_file(url, user, password, tls, fd, length, record, VERIFY_CONTENTS);
}
