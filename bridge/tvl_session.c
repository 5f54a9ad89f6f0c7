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
    /* Closes the connection, with the protocol's goodbye. */
    if (record->authenticated_multi)
        tvl_library()->multi_cleanup(record->authenticated_multi);
    record->authenticated = NULL;
    record->authenticated_multi = NULL;
    memset(record->authenticated_key, 0, sizeof record->authenticated_key);
    record->authenticated_ticket_spent = 0;
    record->authenticated_mlst = 0;
}

/* A server's refusal of one request, after which its connection is as good
 * as before. Any other failure may have left it anywhere: mid-transfer, mid
 * reply, or gone. */
static int leaves_session_usable(const TVLResult* result) {
    switch (result->code) {
    case CURLE_OK:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        /* 421: the FTP server is closing the session. */
        return result->reply != 421;
    default:
        return 0;
    }
}

void tvl_end_session(TVLCancellation* record, const TVLResult* result) {
    if (tvl_is_cancelled(record) || !result || !leaves_session_usable(result))
        tvl_close_authenticated(record);
    else
        tvl_library()->easy_reset(record->authenticated);
}

/* libcurl's own loop sleeps up to a second whenever a state has no socket
 * to wait on, as when an FTP data connection is about to be opened on a
 * reused control connection: every transfer would stall. This loop looks
 * again after a few milliseconds at most. */
#define TVL_POLL_MS 5

void tvl_session_perform(TVLCancellation* record, TVLResult* result) {
    const TVLCurl* api = tvl_library();
    CURL* handle = record->authenticated;
    CURLM* multi = record->authenticated_multi;
    result->code = CURLE_FAILED_INIT;
    if (api->multi_add_handle(multi, handle) != CURLM_OK)
        return;
    for (int running = 1; running;) {
        if (api->multi_perform(multi, &running) != CURLM_OK ||
            (running && api->multi_poll(multi, NULL, 0, TVL_POLL_MS, NULL) != CURLM_OK))
            break;
    }
    int left = 0;
    for (CURLMsg* message; (message = api->multi_info_read(multi, &left));) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            result->code = (int32_t)message->data.result;
    }
    api->multi_remove_handle(multi, handle);
    long reply = 0;
    if (api->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply) != CURLE_OK)
        reply = 0;
    result->reply = reply;
}

int tvl_progress(void* record, curl_off_t download_total, curl_off_t downloaded,
                 curl_off_t upload_total, curl_off_t uploaded) {
    (void)download_total;
    (void)downloaded;
    (void)upload_total;
    (void)uploaded;
    return tvl_is_cancelled(record) ? 1 : 0;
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
static int apply_policy(CURL* h, const char* url, const char* user, const char* password,
                        int use_tls, int sftp, TVLCancellation* record) {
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
    return tvl_set_long(h, CURLOPT_FTP_SKIP_PASV_IP, 1) &&
           tvl_set_long(h, CURLOPT_FTP_USE_EPSV, 1) && tvl_set_long(h, CURLOPT_SSL_VERIFYPEER, 1) &&
           tvl_set_long(h, CURLOPT_SSL_VERIFYHOST, 2) &&
           tvl_set_long(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2) &&
           tvl_set_long(h, CURLOPT_USE_SSL, use_tls ? CURLUSESSL_ALL : CURLUSESSL_NONE) &&
           tvl_set_long(h, CURLOPT_NOPROGRESS, 0) && tvl_set_progress(h, tvl_progress, record);
}

static void add_text(TVLDigest* digest, const char* text, size_t length) {
    const uint64_t prefix = length; /* so that no two field lists run together alike */
    tvl_digest_add(digest, &prefix, sizeof prefix);
    tvl_digest_add(digest, text, length);
}

static void add_number(TVLDigest* digest, int64_t number) {
    tvl_digest_add(digest, &number, sizeof number);
}

/* Everything that decides whom the session signed in to, as whom, how, and
 * whom it trusts: protocol and authority, user, password, the SSH method,
 * key file and pinned key, TLS, the data connection mode and the filename
 * encoding. */
static void session_key(const char* url, size_t origin_length, const char* user,
                        const char* password, int sftp, int use_tls, const TVLCancellation* record,
                        unsigned char key[TVL_DIGEST_SIZE]) {
    TVLDigest digest;
    tvl_digest_start(&digest);
    add_text(&digest, url, origin_length);
    add_text(&digest, user, strlen(user));
    add_text(&digest, password, strlen(password));
    add_number(&digest, use_tls);
    add_number(&digest, record->name_encoding);
    if (sftp) {
        add_number(&digest, ssh_auth_types(record));
        add_text(&digest, record->fingerprint, strlen(record->fingerprint));
        add_text(&digest, record->key_path ? record->key_path : "",
                 record->key_path ? strlen(record->key_path) : 0);
    } else {
        add_number(&digest, record->active_ftp);
    }
    tvl_digest_finish(&digest, key);
}

/* Every sign-in is worth keeping: it costs a handshake, for FTP with TLS a
 * second one, and possibly a person answering prompts. The kept handle is
 * taken again only under the same key; anything else replaces it. */
static CURL* kept_handle(const char* url, const char* user, const char* password, int sftp,
                         int use_tls, TVLSessionUse use, TVLCancellation* record) {
    const char* authority = strstr(url, "://") + strlen("://");
    const size_t authority_length = strcspn(authority, "/");
    if (authority_length < 1 || authority_length > TVL_MAX_AUTHORITY ||
        strnlen(user, TVL_MAX_USER + 1) > TVL_MAX_USER)
        return NULL;
    unsigned char key[TVL_DIGEST_SIZE];
    session_key(url, (size_t)(authority - url) + authority_length, user, password, sftp, use_tls,
                record, key);
    /* Servers let a data connection in only when it resumes the TLS session
     * of its control connection. Under TLS 1.3 each resumption spends the
     * ticket it used, and libcurl takes the server's next ticket only from
     * data connections it reads from: after an upload it holds a spent one,
     * and the next data connection would be refused. */
    const int spent = use != TVL_COMMANDS_ONLY && record->authenticated_ticket_spent;
    if (!record->authenticated || spent ||
        memcmp(record->authenticated_key, key, sizeof key) != 0) {
        tvl_close_authenticated(record);
        record->authenticated = tvl_library()->easy_init();
        record->authenticated_multi = tvl_library()->multi_init();
        if (!record->authenticated || !record->authenticated_multi) {
            tvl_close_authenticated(record);
            return NULL;
        }
        memcpy(record->authenticated_key, key, sizeof key);
    }
    if (use_tls && use == TVL_SENDING)
        record->authenticated_ticket_spent = 1;
    return record->authenticated;
}

CURL* tvl_session(const char* url, const char* user, const char* password, int tls,
                  TVLSessionUse use, TVLCancellation* record) {
    const TVLCurl* api = tvl_library();
    if (!api || !record || !password || !user || !url)
        return NULL;
    const int sftp = has_prefix(url, "sftp://");
    if (sftp ? (!record->fingerprint[0] || !tvl_supports_protocol("sftp"))
             : !(has_prefix(url, "ftp://") || has_prefix(url, "ftps://")))
        return NULL;
    const int use_tls = !sftp && (tls || has_prefix(url, "ftps://"));

    CURL* handle = kept_handle(url, user, password, sftp, use_tls, use, record);
    if (!handle)
        return NULL;
    if (!apply_policy(handle, url, user, password, use_tls, sftp, record)) {
        tvl_end_session(record, NULL);
        return NULL;
    }
    return handle;
}
