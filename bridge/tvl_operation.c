/*
 * Common groundwork for the operations: a result that counts as failed until a run overwrites it,
 * setters that turn libcurl's codes into 1 or 0 so set-up can be chained with &&, a blocking run,
 * and size arithmetic for data callbacks.
 */
#include "tvl_operation.h"

#include <stdint.h>
#include <stdlib.h>

TVLResult tvl_result_preset(void) {
    TVLResult result = {0};
    result.code = CURLE_FAILED_INIT;
    return result;
}

/* The struct arrives by value, so the caller's data pointer dangles afterwards and must not be
   freed again. A result without data is fine. */
void tvl_result_free(TVLResult result) {
    free(result.data);
}

/* Called only on a handle the session or the probe made, so the library is
 * loaded by then. */
int tvl_set_long(CURL* handle, CURLoption option, long value) {
    return tvl_library()->easy_setopt(handle, option, value) == CURLE_OK;
}

int tvl_set_text(CURL* handle, CURLoption option, const char* value) {
    return tvl_library()->easy_setopt(handle, option, value) == CURLE_OK;
}

int tvl_set_pointer(CURL* handle, CURLoption option, void* value) {
    return tvl_library()->easy_setopt(handle, option, value) == CURLE_OK;
}

/* easy_setopt is variadic and converts nothing, so an option that expects curl_off_t must go
   through here and not through tvl_set_long. */
int tvl_set_offset(CURL* handle, CURLoption option, curl_off_t value) {
    return tvl_library()->easy_setopt(handle, option, value) == CURLE_OK;
}

int tvl_set_writer(CURL* handle, curl_write_callback writer, void* context) {
    const TVLCurl* api = tvl_library();
    return api->easy_setopt(handle, CURLOPT_WRITEFUNCTION, writer) == CURLE_OK &&
           api->easy_setopt(handle, CURLOPT_WRITEDATA, context) == CURLE_OK;
}

int tvl_set_reader(CURL* handle, curl_read_callback reader, void* context) {
    const TVLCurl* api = tvl_library();
    return api->easy_setopt(handle, CURLOPT_READFUNCTION, reader) == CURLE_OK &&
           api->easy_setopt(handle, CURLOPT_READDATA, context) == CURLE_OK;
}

int tvl_set_progress(CURL* handle, curl_xferinfo_callback progress, void* context) {
    const TVLCurl* api = tvl_library();
    return api->easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress) == CURLE_OK &&
           api->easy_setopt(handle, CURLOPT_XFERINFODATA, context) == CURLE_OK;
}

void tvl_perform(CURL* handle, TVLResult* result) {
    const TVLCurl* api = tvl_library();
    result->code = (int32_t)api->easy_perform(handle);
    long reply = 0;
    if (api->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply) != CURLE_OK)
        reply = 0;
    result->reply = reply;
}

int tvl_byte_count(size_t size, size_t count, size_t* bytes) {
    /* Division tests for overflow without causing it: with a 64-bit size_t, size 2 and count 2^63
       exceed SIZE_MAX / 2 and are refused. Size 0 skips the division and yields 0 bytes. */
    if (size != 0 && count > SIZE_MAX / size)
        return 0;
    *bytes = size * count;
    return 1;
}

size_t tvl_discard(char* bytes, size_t size, size_t count, void* context) {
    (void)bytes;
    (void)context;
    size_t n;
    /* libcurl treats a return other than the delivered count as a write error, so n continues the
       transfer and 0 after an overflow aborts it. */
    return tvl_byte_count(size, count, &n) ? n : 0;
}
