/*
 * Receives a file from a server into an open descriptor, from the start or from a resume offset.
 * libcurl hands each chunk to file_write, which checks it against the announced length, paces it
 * in pieces and passes these to write_all. The result's value is the file offset reached, and both
 * the length check and received_bytes rely on it.
 */
#include "tvl_operation.h"
#include "tvl_pacing.h"
#include "tvl_session.h"

#include <errno.h>
#include <unistd.h>

typedef struct Download {
    int fd;
    int64_t expected_length;
    TVLResult* result; /* value: the offset the file has reached */
    TVLCancellation* record;
    TransferCap cap;
} Download;

/* Updates value and the counters after each partial write, so they stay exact on failure: if 10 of
   16 bytes land before the disk fills, value has grown by 10. */
static int write_all(Download* download, const char* bytes, size_t n) {
    TVLResult* result = download->result;
    size_t done = 0;
    while (done < n) {
        ssize_t written = write(download->fd, bytes + done, n - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            /* A full disk must read as such, not as a network failure. */
            result->local_error = written < 0 ? errno : EIO;
            return 0;
        }
        done += (size_t)written;
        result->value += written;
        atomic_fetch_add(&download->record->downloaded_bytes, written);
        atomic_exchange(&download->record->received_bytes, result->value);
    }
    return 1;
}

static size_t file_write(char* bytes, size_t size, size_t count, void* context) {
    Download* download = context;
    size_t n;
    if (!tvl_byte_count(size, count, &n))
        return 0;
    /* The server file is larger than announced: keep what fits, no more. */
    if ((uint64_t)n > (uint64_t)(download->expected_length - download->result->value)) {
        /* The whole chunk is refused: with 100 expected, 90 reached and 20 arriving, nothing of it
           is written and value stays 90. Returning 0 makes libcurl abort. */
        download->result->flag = 1;
        return 0;
    }
    for (size_t done = 0; done < n;) {
        const size_t piece = tvl_paced_piece(&tvl_receive_lane, n - done);
        if (!tvl_pace_capped(&tvl_receive_lane, &download->cap, piece, download->record) ||
            !write_all(download, bytes + done, piece))
            return 0;
        done += piece;
    }
    return n;
}

TVLResult tvl_download_from(const char* url, const char* user, const char* password, int tls,
                            int fd, int64_t expected_length, int64_t offset,
                            TVLCancellation* record) {
    TVLResult result = tvl_result_preset();
    /* lseek comes last, so the descriptor moves only once the numbers have passed. */
    if (!record || expected_length < offset || fd < 0 || offset < 0 ||
        lseek(fd, (off_t)offset, SEEK_SET) != (off_t)offset)
        return result;
    /* Starting at an offset not above expected_length keeps the unsigned difference in file_write
       from wrapping. */
    result.value = offset;
    atomic_exchange(&record->downloaded_bytes, 0);
    atomic_exchange(&record->received_bytes, offset);

    CURL* handle = tvl_session(url, user, password, tls, TVL_RECEIVING, record);
    if (!handle)
        return result;
    Download download = {fd, expected_length, &result, record, {record->bandwidth, 0.0}};
    if (tvl_set_offset(handle, CURLOPT_RESUME_FROM_LARGE, offset) &&
        tvl_set_writer(handle, file_write, &download))
        tvl_session_perform(record, &result);
    tvl_end_session(record, &result);
    return result;
}

TVLResult tvl_download(const char* url, const char* user, const char* password, int tls, int fd,
                       int64_t expected_length, TVLCancellation* record) {
    return tvl_download_from(url, user, password, tls, fd, expected_length, 0, record);
}
