#include "tvl_session.h"

#include "tvl_operation.h"
#include "tvl_settings.h"

#include <stdlib.h>
#include <string.h>

#define TVL_MAX_AUTHORITY 320
#define TVL_MAX_USER 4096
/* The largest upload buffer libcurl takes; also libssh2's deepest read-ahead. */
#define TVL_SFTP_BUFFER (2L * 1024 * 1024)
/* An FTP data connection hands libcurl what the socket holds, one buffer per
 * read and per write to the file: past this size the larger writes gain
 * nothing more. */
#define TVL_FTP_BUFFER (512L * 1024)

static int has_prefix(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

void tvl_close_authenticated(TVLCancellation* record) {
    if (record->authenticated)
        tvl_library()->easy_cleanup(record->authenticated);
    free(record->authenticated_user);
    free(record->authenticated_host);
    record->authenticated = NULL;
    record->authenticated_user = NULL;
    record->authenticated_host = NULL;
}

void tvl_end_session(CURL* handle, TVLCancellation* record) {
    if (handle != record->authenticated)
        tvl_library()->easy_cleanup(handle);
    else if (tvl_is_cancelled(record))
        tvl_close_authenticated(record);
    else
        tvl_library()->easy_reset(handle);
}

int tvl_progress(void* record, curl_off_t download_total, curl_off_t downloaded,
                 curl_off_t upload_total, curl_off_t uploaded) {
    (void)download_total;
    (void)downloaded;
    (void)upload_total;
    (void)uploaded;
    return tvl_is_cancelled(record) ? 1 : 0;
}

/* Agent and keyboard-interactive sign-ins are worth keeping: they cost a
 * handshake and possibly a person answering prompts. The kept handle is
 * taken again only for the same user, authority, pinned key and agent
 * switch; anything else replaces it. */
static CURL* kept_handle(const char* url, const char* user, TVLCancellation* record) {
    const char* authority = url + strlen("sftp://");
    size_t authority_length = strcspn(authority, "/");
    if (authority_length < 1 || authority_length > TVL_MAX_AUTHORITY ||
        strnlen(user, TVL_MAX_USER + 1) > TVL_MAX_USER)
        return NULL;
    if (record->authenticated && strcmp(record->authenticated_user, user) == 0 &&
        strlen(record->authenticated_host) == authority_length &&
        memcmp(record->authenticated_host, authority, authority_length) == 0 &&
        strcmp(record->authenticated_fingerprint, record->fingerprint) == 0 &&
        record->authenticated_agent == record->challenge_block.use_agent)
        return record->authenticated;

    tvl_close_authenticated(record);
    record->authenticated_host = strndup(authority, authority_length);
    record->authenticated_user = strdup(user);
    if (!record->authenticated_host || !record->authenticated_user) {
        tvl_close_authenticated(record);
        return NULL;
    }
    memcpy(record->authenticated_fingerprint, record->fingerprint, TVL_FINGERPRINT_SIZE);
    record->authenticated_agent = record->challenge_block.use_agent;
    if (!(record->authenticated = tvl_library()->easy_init()))
        tvl_close_authenticated(record);
    return record->authenticated;
}

static long ssh_auth_types(const TVLCancellation* record) {
    if (record->challenge_block.callback)
        return CURLSSH_AUTH_KEYBOARD;
    if (record->challenge_block.use_agent)
        return CURLSSH_AUTH_AGENT;
    if (record->key_path)
        return CURLSSH_AUTH_PUBLICKEY;
    return CURLSSH_AUTH_PASSWORD;
}

/* The policy, option by option in a fixed order; the first refusal ends the
 * set-up. Only ftp, ftps and sftp; SFTP only against a pinned host key; no
 * proxy from the environment; TLS 1.2 or newer with peer and host-name
 * checks, and TLS on control and data connections whenever TLS is asked
 * for. */
static int apply_policy(CURL* h, const char* url, const char* user, const char* password, int tls,
                        int sftp, TVLCancellation* record) {
    const uint32_t connect_timeout = tvl_connect_timeout();
    const uint32_t stall_timeout = tvl_stall_timeout();
    if (!tvl_set_text(h, CURLOPT_PROTOCOLS_STR, sftp ? "sftp" : "ftp,ftps") ||
        !tvl_set_text(h, CURLOPT_URL, url) || !tvl_set_text(h, CURLOPT_USERNAME, user))
        return 0;
    if (!sftp && !tvl_set_text(h, CURLOPT_PASSWORD, password))
        return 0;
    if (sftp) {
        if (!tvl_set_text(h, CURLOPT_SSH_HOST_PUBLIC_KEY_SHA256, record->fingerprint) ||
            !tvl_set_long(h, CURLOPT_SSH_AUTH_TYPES, ssh_auth_types(record)))
            return 0;
        if (record->challenge_block.callback) {
            record->challenge_block.rounds = 0;
            if (!tvl_set_pointer(h, CURLOPT_PRIVATE, &record->challenge_block))
                return 0;
        }
        if (record->key_path) {
            /* libssh2 derives the public half from the private key. */
            if (!tvl_set_text(h, CURLOPT_SSH_PRIVATE_KEYFILE, record->key_path) ||
                !tvl_set_text(h, CURLOPT_KEYPASSWD, password))
                return 0;
        } else if (!tvl_set_text(h, CURLOPT_PASSWORD, password)) {
            return 0;
        }
    }
    if (record->bandwidth >= 1 &&
        (!tvl_set_offset(h, CURLOPT_MAX_RECV_SPEED_LARGE, record->bandwidth) ||
         !tvl_set_offset(h, CURLOPT_MAX_SEND_SPEED_LARGE, record->bandwidth)))
        return 0;
    if (!tvl_set_text(h, CURLOPT_PROXY, "") || !tvl_set_long(h, CURLOPT_NOSIGNAL, 1) ||
        !tvl_set_long(h, CURLOPT_CONNECTTIMEOUT, (long)connect_timeout) ||
        !tvl_set_long(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, (long)stall_timeout) ||
        !tvl_set_long(h, CURLOPT_TCP_KEEPALIVE, (long)tvl_keepalive_enabled()) ||
        !tvl_set_long(h, CURLOPT_TCP_KEEPIDLE, 60) ||
        !tvl_set_long(h, CURLOPT_LOW_SPEED_LIMIT, 1) ||
        !tvl_set_long(h, CURLOPT_LOW_SPEED_TIME, (long)stall_timeout))
        return 0;
    if (!sftp && record->active_ftp &&
        (!tvl_set_text(h, CURLOPT_FTPPORT, "-") || !tvl_set_long(h, CURLOPT_FTP_USE_EPRT, 1) ||
         !tvl_set_long(h, CURLOPT_ACCEPTTIMEOUT_MS, (long)connect_timeout * 1000)))
        return 0;
    /* libssh2 keeps four download buffers of reads in flight and sends a
     * whole upload buffer before it waits for acknowledgements, so over
     * SFTP the buffers set the pipeline depth. A capped transfer keeps
     * libcurl's small defaults, which its rate limit evens out best. */
    if (sftp && record->bandwidth == 0 &&
        (!tvl_set_long(h, CURLOPT_BUFFERSIZE, TVL_SFTP_BUFFER) ||
         !tvl_set_long(h, CURLOPT_UPLOAD_BUFFERSIZE, TVL_SFTP_BUFFER)))
        return 0;
    if (!sftp && record->bandwidth == 0 && !tvl_set_long(h, CURLOPT_BUFFERSIZE, TVL_FTP_BUFFER))
        return 0;
    const int use_tls = tls || has_prefix(url, "ftps://");
    return tvl_set_long(h, CURLOPT_FTP_SKIP_PASV_IP, 1) &&
           tvl_set_long(h, CURLOPT_FTP_USE_EPSV, 1) && tvl_set_long(h, CURLOPT_SSL_VERIFYPEER, 1) &&
           tvl_set_long(h, CURLOPT_SSL_VERIFYHOST, 2) &&
           tvl_set_long(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) &&
           tvl_set_long(h, CURLOPT_USE_SSL, use_tls ? CURLUSESSL_ALL : CURLUSESSL_NONE) &&
           tvl_set_long(h, CURLOPT_NOPROGRESS, 0) && tvl_set_progress(h, tvl_progress, record);
}

CURL* tvl_session(const char* url, const char* user, const char* password, int tls,
                  TVLCancellation* record) {
    const TVLCurl* api = tvl_library();
    if (!api || !record || !password || !user || !url)
        return NULL;
    const int sftp = has_prefix(url, "sftp://");
    if (sftp ? (!record->fingerprint[0] || !tvl_supports_protocol("sftp"))
             : !(has_prefix(url, "ftp://") || has_prefix(url, "ftps://")))
        return NULL;

    CURL* handle;
    if (sftp && !password[0] &&
        (record->challenge_block.use_agent || record->challenge_block.callback)) {
        handle = kept_handle(url, user, record);
    } else {
        tvl_close_authenticated(record);
        handle = api->easy_init();
    }
    if (!handle)
        return NULL;
    if (!apply_policy(handle, url, user, password, tls, sftp, record)) {
        tvl_end_session(handle, record);
        return NULL;
    }
    return handle;
}
