/*
 * Asks a server for a file's size and modification time without transferring the body, over the
 * session kept in the record. Both outputs start at -1 and are filled only when the run and both
 * queries succeed.
 */
#include "tvl_operation.h"
#include "tvl_session.h"

#define TVL_MAX_INSPECT_TIMEOUT_MS 60000

TVLResult tvl_inspect_with_timeout(const char* url, const char* user, const char* password, int tls,
                                   TVLCancellation* record, int64_t* size, int64_t* time,
                                   int64_t timeout_ms) {
    TVLResult result = tvl_result_preset();
    if (!size || !time)
        return result;
    *size = -1;
    *time = -1;
    /* Limits such as 0 or 60001 are refused before a session is opened, so the preset failure code
       comes back with both outputs at -1. */
    if (timeout_ms < 1 || timeout_ms > TVL_MAX_INSPECT_TIMEOUT_MS)
        return result;
    CURL* handle = tvl_session(url, user, password, tls, TVL_COMMANDS_ONLY, record);
    if (!handle)
        return result;
    if (tvl_set_long(handle, CURLOPT_NOBODY, 1) && tvl_set_long(handle, CURLOPT_FILETIME, 1) &&
        tvl_set_writer(handle, tvl_discard, NULL) &&
        tvl_set_long(handle, CURLOPT_TIMEOUT_MS, (long)timeout_ms)) {
        tvl_session_perform(record, &result);
        const TVLCurl* api = tvl_library();
        /* libcurl itself reports -1 for a size or time it doesn't know, so CURLE_OK alone doesn't
           prove that either value is usable. */
        curl_off_t length = -1;
        curl_off_t modified = -1;
        /* Both or neither, so a caller never pairs a size with a stale time. */
        if (result.code == CURLE_OK &&
            api->easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            api->easy_getinfo(handle, CURLINFO_FILETIME_T, &modified) == CURLE_OK) {
            *size = length;
            *time = modified;
        }
    }
    tvl_end_session(record, &result);
    return result;
}

TVLResult tvl_inspect(const char* url, const char* user, const char* password, int tls,
                      TVLCancellation* record, int64_t* size, int64_t* time) {
    return tvl_inspect_with_timeout(url, user, password, tls, record, size, time,
                                    TVL_MAX_INSPECT_TIMEOUT_MS);
}
