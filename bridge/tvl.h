/* The transfer bridge: the one C interface through which the application
 * reaches the network library. Every function may be called from any thread;
 * the library is loaded on first use. */
#ifndef TVL_H
#define TVL_H

#include "tvl_challenge.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* libcurl's version line, or "Network library unavailable". */
const char* tvl_curl_version(void);

/* 1 when the loaded library offers the protocol ("sftp", "ftps", "ftp"), else 0.
 * The name is compared case-sensitively. */
int tvl_supports_protocol(const char* name);

/* Applies to transfers set up afterwards. Ignored as a whole unless the
 * connect timeout lies in 15...120 s and the stall timeout in 30...300 s. */
void tvl_set_network_defaults(uint32_t connect_timeout, uint32_t stall_timeout, int keepalive);

/* Process-wide limits in bytes per second; 0 or less means unlimited. */
void tvl_set_total_bandwidth(int64_t receive_limit, int64_t send_limit);

/* One operation's record, shared between the thread that runs it and the
 * interface: cancel flag, progress counters, per-transfer settings, SSH
 * settings and at most one kept signed-in handle. One operation at a time
 * per record; any thread may cancel and read the counters. */
typedef struct TVLCancellation TVLCancellation;

/* NULL when memory is exhausted. */
TVLCancellation* tvl_cancellation_create(void);
/* Only when no operation runs on the record; NULL is ignored. Closing a
 * kept session may wait on the network. */
void tvl_cancellation_destroy(TVLCancellation* record);
/* 1 while the record keeps a signed-in session for the next operation. */
int tvl_cancellation_holds_session(const TVLCancellation* record);
/* Hands from's kept session to a record that keeps none, so a later
 * operation of another record can go on without signing in again; the
 * digest still decides whether it is taken. 1 when moved, else 0 and both
 * unchanged. Only while no operation runs on either record. */
int tvl_cancellation_move_session(TVLCancellation* to, TVLCancellation* from);
void tvl_cancellation_request(TVLCancellation* record);
int tvl_cancellation_requested(const TVLCancellation* record);

/* Position reached in the local file (resume offset or upload start included). */
int64_t tvl_received_bytes(const TVLCancellation* record);
/* Bytes written by the current download attempt alone. */
int64_t tvl_downloaded_bytes(const TVLCancellation* record);
/* Upload position the library confirmed as sent; -1 before the first report. */
int64_t tvl_sent_bytes(const TVLCancellation* record);
void tvl_reset_download_progress(TVLCancellation* record, int64_t start_offset);
void tvl_reset_upload_progress(TVLCancellation* record);

/* Setters return 1, or 0 and leave the record unchanged. */
int tvl_set_bandwidth(TVLCancellation* record, int64_t bytes_per_second);
int tvl_set_active_ftp(TVLCancellation* record, int active);
/* The caller's filename encoding as a number of its own (0 or more); the
 * bridge only compares it, so a session is never reused under another. */
int tvl_set_filename_encoding(TVLCancellation* record, int32_t encoding);
/* fingerprint: the server key's SHA-256 in Base64, 44 characters ending in
 * "="; key_path: an absolute private-key path, or NULL or "" for none. */
int tvl_set_ssh(TVLCancellation* record, const char* fingerprint, const char* key_path);
/* A callback answers keyboard-interactive rounds with the context; it cannot
 * be combined with the agent, and needs a context. */
int tvl_set_ssh_challenge(TVLCancellation* record, TVLChallengeCallback callback, void* context,
                          int use_agent);

/* What every operation returns. code is libcurl's result, 2 when the
 * operation never reached the server. data belongs to the caller and is
 * released with tvl_result_free. */
typedef struct TVLResult {
    char* data;
    int64_t length;
    int32_t code;
    int64_t reply;       /* the last server reply code, or the host key's type */
    int64_t value;       /* offset reached, bytes compared or upload position */
    int32_t flag;        /* data over its limit, or a verification mismatch */
    int32_t local_error; /* errno of the local write or read that ended it, else 0 */
} TVLResult;

void tvl_result_free(TVLResult result);

/* Every operation takes the URL, user name, password and the "FTP with TLS"
 * switch (explicit TLS on an ftp:// URL) first. Descriptors stay the
 * caller's: the bridge never closes them. */

/* mode 1: MLSD; mode 2: names only; mode 3: "LIST -a" (FTP); anything else:
 * the plain listing. At most 16 MiB; flag 1 when over that limit or when the
 * FTP server's final 2xx reply says it truncated the listing. */
TVLResult tvl_list(const char* url, const char* user, const char* password, int tls, int mode,
                   TVLCancellation* record);
/* Writes at most expected_length bytes in all to the descriptor; value is
 * the offset the file reached, flag 1 when the server had more. */
TVLResult tvl_download(const char* url, const char* user, const char* password, int tls, int fd,
                       int64_t expected_length, TVLCancellation* record);
TVLResult tvl_download_from(const char* url, const char* user, const char* password, int tls,
                            int fd, int64_t expected_length, int64_t offset,
                            TVLCancellation* record);
/* Compares the server file's first length bytes (length at least 1), or the
 * whole server file, with the descriptor's; value is the bytes compared,
 * flag 1 on a difference. A shorter server file ends with code 0 and value
 * below length. */
TVLResult tvl_verify_prefix(const char* url, const char* user, const char* password, int tls,
                            int fd, int64_t length, TVLCancellation* record);
TVLResult tvl_verify_contents(const char* url, const char* user, const char* password, int tls,
                              int fd, int64_t length, TVLCancellation* record);
/* Sends bytes 0 to length, or appends bytes start to length, of the
 * descriptor; value is the local position reached. */
TVLResult tvl_upload(const char* url, const char* user, const char* password, int tls, int fd,
                     int64_t length, TVLCancellation* record);
TVLResult tvl_append_upload(const char* url, const char* user, const char* password, int tls,
                            int fd, int64_t length, int64_t start, TVLCancellation* record);
/* Runs one or two raw commands after sign-in; second may be NULL or "".
 * Commands with CR or LF are refused. */
TVLResult tvl_mutate(const char* url, const char* user, const char* password, int tls,
                     const char* first, const char* second, TVLCancellation* record);
/* Size and modification time (seconds since 1970, UTC), -1 when unknown. */
TVLResult tvl_inspect(const char* url, const char* user, const char* password, int tls,
                      TVLCancellation* record, int64_t* size, int64_t* time);
/* timeout_ms: 1 to 60000. */
TVLResult tvl_inspect_with_timeout(const char* url, const char* user, const char* password, int tls,
                                   TVLCancellation* record, int64_t* size, int64_t* time,
                                   int64_t timeout_ms);
/* One entry's own facts without listing its folder. argument is the entry's
 * absolute path as a command argument: quoted for SFTP, the site's bytes for
 * FTP; CR and LF are refused.
 * SFTP: the entry's attributes, a link not followed, in data as
 * "<flags> <permissions> <size> <mtime>" (decimal, libssh2's attribute
 * flags and bits); code 78 when the server has no such entry, 21 with the
 * SFTP status in reply when it refused otherwise.
 * FTP: MLST when the server's FEAT offers it (asked once per kept session):
 * data holds the reply's entry line without its leading space, reply the
 * MLST reply code (550: no such entry, with no data). flag 1 and no data
 * when the server does not offer MLST. */
TVLResult tvl_entry(const char* url, const char* user, const char* password, int tls,
                    const char* argument, TVLCancellation* record);
/* SFTP only: tvl_entry's look at each of count (1 to 1000) arguments in one
 * run on the session, the answers in order as lines of data: the attributes
 * as tvl_entry gives them, or "status <SFTP status>" where the server
 * refused that entry. A failure of the run as a whole is its code, with no
 * data. */
TVLResult tvl_entries(const char* url, const char* user, const char* password,
                      const char* const* arguments, int count, TVLCancellation* record);
/* The folder the server puts the user in after sign-in, in data. */
TVLResult tvl_login_directory(const char* url, const char* user, const char* password, int tls,
                              TVLCancellation* record);
/* An SFTP server's public key blob in data and its type (libcurl's
 * CURLKHTYPE_ value) in reply, fetched without signing in. */
TVLResult tvl_inspect_host_key(const char* url, TVLCancellation* record);

#ifdef __cplusplus
}
#endif

#endif
