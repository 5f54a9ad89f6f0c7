/* Inside the bridge: how every operation's handle is obtained, configured
 * under the one security policy, and given back. */
#ifndef TVL_SESSION_H
#define TVL_SESSION_H

#include "tvl_cancellation.h"

/* A handle ready for the operation's own options, or NULL when the set-up
 * is refused. tls is the "FTP with TLS" switch for an ftp:// URL. */
CURL* tvl_session(const char* url, const char* user, const char* password, int tls,
                  TVLCancellation* record);

/* After every operation, whatever its outcome: the kept SFTP handle is reset
 * for the next operation (keeping its signed-in connection) unless the
 * record was cancelled; every other handle is destroyed. */
void tvl_end_session(CURL* handle, TVLCancellation* record);

void tvl_close_authenticated(TVLCancellation* record);

/* libcurl's progress callback: aborts once the record is cancelled. */
int tvl_progress(void* record, curl_off_t download_total, curl_off_t downloaded,
                 curl_off_t upload_total, curl_off_t uploaded);

#endif
