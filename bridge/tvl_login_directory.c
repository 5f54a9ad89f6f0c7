/*
 * Signs in and returns the folder the session starts in, without transferring a body. The path is
 * read from the handle after the run, checked, and copied into the result before the session ends.
 */
#include "tvl_operation.h"
#include "tvl_session.h"
#include "tvl_settings.h"

#include <stdlib.h>
#include <string.h>

#define TVL_MAX_LOGIN_DIRECTORY 16384

TVLResult tvl_login_directory(const char* url, const char* user, const char* password, int tls,
                              TVLCancellation* record) {
    TVLResult result = tvl_result_preset();
    CURL* handle = tvl_session(url, user, password, tls, TVL_COMMANDS_ONLY, record);
    if (!handle)
        return result;
    const long timeout = (long)tvl_connect_timeout() + (long)tvl_stall_timeout();
    if (tvl_set_long(handle, CURLOPT_TIMEOUT, timeout) && tvl_set_long(handle, CURLOPT_NOBODY, 1) &&
        tvl_set_writer(handle, tvl_discard, NULL)) {
        tvl_session_perform(record, &result);
        /* libcurl reports the SFTP home folder here too. */
        const char* folder = NULL;
        if (result.code == CURLE_OK) {
            /* One byte past the limit is enough to tell 16384, which passes, from anything longer. */
            if (tvl_library()->easy_getinfo(handle, CURLINFO_FTP_ENTRY_PATH, &folder) != CURLE_OK ||
                !folder || folder[0] != '/' ||
                strnlen(folder, TVL_MAX_LOGIN_DIRECTORY + 1) > TVL_MAX_LOGIN_DIRECTORY) {
                result.code = CURLE_WEIRD_SERVER_REPLY;
            } else if (!(result.data = malloc(strlen(folder)))) {
                result.code = CURLE_OUT_OF_MEMORY;
            } else {
                /* The copy has no terminating zero: "/home" gives five bytes and length 5. */
                result.length = (int64_t)strlen(folder);
                memcpy(result.data, folder, (size_t)result.length);
            }
        }
    }
    /* Must follow the copy, because libcurl owns the folder string and this call may clean up its
       handle. */
    tvl_end_session(record, &result);
    return result;
}
