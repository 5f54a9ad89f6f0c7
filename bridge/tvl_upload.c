/*
 * Sends a local file, whole or from a given offset, over the record's kept handle. send_upload
 * obtains the session and attaches an Upload to it; libcurl then pulls bytes through upload_read
 * and reports through upload_progress until the transfer ends. Both callbacks check the shared
 * record for cancellation and keep its counters up to date.
 */
#include "tvl_operation.h"
#include "tvl_pacing.h"
#include "tvl_session.h"

#include <errno.h>
#include <unistd.h>

typedef struct Upload {
    int fd;
    int64_t length;
    int64_t offset; /* the next local byte to send */
    int64_t start;
    TVLCancellation* record;
} Upload;

static size_t upload_read(char* buffer, size_t size, size_t count, void* context) {
    Upload* upload = context;
    size_t room;
    if (tvl_is_cancelled(upload->record) || !tvl_byte_count(size, count, &room))
        return CURL_READFUNC_ABORT;
    size_t n = room;
    /* offset never passes length, so the difference is not negative and the unsigned comparison
       holds. */
    if ((uint64_t)n > (uint64_t)(upload->length - upload->offset))
        n = (size_t)(upload->length - upload->offset);
    /* 0 tells libcurl that the data has ended. A cancel or a short file must abort instead, or the
       upload could pass for complete. */
    if (n == 0)
        return 0;
    n = tvl_paced_piece(&tvl_send_lane, n);
    ssize_t got;
    do
        got = pread(upload->fd, buffer, n, (off_t)upload->offset);
    while (got < 0 && errno == EINTR);
    /* 0 bytes: the local file is shorter than declared. */
    if (got <= 0 || !tvl_pace(&tvl_send_lane, (size_t)got, upload->record))
        return CURL_READFUNC_ABORT;
    upload->offset += got;
    /* Here received_bytes holds the offset read from the local file; sent_bytes follows what
       libcurl reports as uploaded. */
    atomic_exchange(&upload->record->received_bytes, upload->offset);
    return (size_t)got;
}

static int upload_progress(void* context, curl_off_t download_total, curl_off_t downloaded,
                           curl_off_t upload_total, curl_off_t uploaded) {
    (void)download_total;
    (void)downloaded;
    (void)upload_total;
    Upload* upload = context;
    /* start is added so that the counter spans the whole file: start 400 with 100 uploaded gives
       500. */
    if (uploaded >= 0 && uploaded <= upload->length - upload->start)
        atomic_exchange(&upload->record->sent_bytes, upload->start + uploaded);
    return tvl_is_cancelled(upload->record) ? 1 : 0;
}

static TVLResult send_upload(const char* url, const char* user, const char* password, int tls,
                             int fd, int64_t length, int64_t start, int append,
                             TVLCancellation* record) {
    TVLResult result = tvl_result_preset();
    if (length < start || fd < 0 || start < 0)
        return result;
    CURL* handle = tvl_session(url, user, password, tls, TVL_SENDING, record);
    if (!handle)
        return result;
    Upload upload = {fd, length, start, start, record};
    atomic_exchange(&record->sent_bytes, start);
    /* Only the remainder is declared to libcurl: length 1000 from start 400 announces 600 bytes. */
    if (tvl_set_progress(handle, upload_progress, &upload) &&
        tvl_set_long(handle, CURLOPT_UPLOAD, 1) && tvl_set_long(handle, CURLOPT_APPEND, append) &&
        tvl_set_reader(handle, upload_read, &upload) &&
        tvl_set_offset(handle, CURLOPT_INFILESIZE_LARGE, length - start) &&
        tvl_set_writer(handle, tvl_discard, NULL)) {
        tvl_session_perform(record, &result);
        /* value is the local offset reached, start included, so a complete upload returns length
           even when it was appended. */
        result.value = upload.offset;
        /* Ended early without an error of its own. */
        if (result.code == CURLE_OK && upload.offset != length)
            result.code = CURLE_READ_ERROR;
    }
    tvl_end_session(record, &result);
    return result;
}

TVLResult tvl_upload(const char* url, const char* user, const char* password, int tls, int fd,
                     int64_t length, TVLCancellation* record) {
    return send_upload(url, user, password, tls, fd, length, 0, 0, record);
}

TVLResult tvl_append_upload(const char* url, const char* user, const char* password, int tls,
                            int fd, int64_t length, int64_t start, TVLCancellation* record) {
    return send_upload(url, user, password, tls, fd, length, start, 1, record);
}
