#include "tvl_cancellation.h"
#include "tvl_operation.h"
#include "tvl_session.h"
#include "tvl_settings.h"

#include <stdlib.h>
#include <string.h>

#define TVL_MIN_HOST_KEY 4
#define TVL_MAX_HOST_KEY 16384

/* Takes the first key offered and always declines it, so the connection
 * ends before any sign-in is attempted. */
typedef struct Probe {
    TVLResult* result;
    int key_type; /* libcurl's CURLKHTYPE_ value of the captured key */
} Probe;

static int inspect_server_key(void* context, int key_type, const char* key, size_t length) {
    Probe* probe = context;
    TVLResult* result = probe->result;
    if (key && length >= TVL_MIN_HOST_KEY && length <= TVL_MAX_HOST_KEY && !result->data) {
        if ((result->data = malloc(length))) {
            memcpy(result->data, key, length);
            result->length = (int64_t)length;
            probe->key_type = key_type;
        }
    }
    return CURLKHMATCH_MISMATCH;
}

/* Its own handle, outside the session policy: there is no key to pin yet,
 * and nothing is sent but the SSH handshake. */
static int configure_probe(CURL* h, const char* url, Probe* probe, TVLCancellation* record) {
    const long timeout = (long)tvl_connect_timeout();
    const TVLCurl* api = tvl_library();
    return tvl_set_text(h, CURLOPT_PROTOCOLS_STR, "sftp") && tvl_set_text(h, CURLOPT_URL, url) &&
           tvl_set_text(h, CURLOPT_USERNAME, "") && tvl_set_text(h, CURLOPT_PASSWORD, "") &&
           tvl_set_long(h, CURLOPT_SSH_AUTH_TYPES, 0) &&
           api->easy_setopt(h, CURLOPT_SSH_HOSTKEYFUNCTION, inspect_server_key) == CURLE_OK &&
           tvl_set_pointer(h, CURLOPT_SSH_HOSTKEYDATA, probe) &&
           tvl_set_text(h, CURLOPT_PROXY, "") && tvl_set_long(h, CURLOPT_NOSIGNAL, 1) &&
           tvl_set_long(h, CURLOPT_CONNECTTIMEOUT, timeout) &&
           tvl_set_long(h, CURLOPT_TIMEOUT, timeout) && tvl_set_long(h, CURLOPT_NOPROGRESS, 0) &&
           tvl_set_progress(h, tvl_progress, record);
}

TVLResult tvl_inspect_host_key(const char* url, TVLCancellation* record) {
    TVLResult result = tvl_result_preset();
    if (!url || strncmp(url, "sftp://", strlen("sftp://")) != 0 || !record ||
        !tvl_supports_protocol("sftp"))
        return result;
    const TVLCurl* api = tvl_library();
    CURL* handle = api->easy_init();
    if (!handle)
        return result;
    Probe probe = {&result, 0};
    if (configure_probe(handle, url, &probe, record)) {
        tvl_perform(handle, &result);
        result.reply = probe.key_type;
        if (result.code == CURLE_PEER_FAILED_VERIFICATION && result.data)
            result.code = CURLE_OK;
        else if (result.code == CURLE_OK)
            result.code = CURLE_PEER_FAILED_VERIFICATION; /* no key reached the callback */
    }
    api->easy_cleanup(handle);
    return result;
}
