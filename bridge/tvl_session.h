/* Inside the bridge: how every operation's handle is obtained, configured
 * under the one security policy, and given back. */
#ifndef TVL_SESSION_H
#define TVL_SESSION_H

#include "tvl_cancellation.h"

/* The record's kept handle, signed in already when the last operation used
 * the same server, account and settings, ready for the operation's own
 * options; NULL when the set-up is refused. tls is the "FTP with TLS"
 * switch for an ftp:// URL. */
/* What the operation needs besides the control connection. */
typedef enum { TVL_COMMANDS_ONLY, TVL_RECEIVING, TVL_SENDING } TVLSessionUse;

CURL* tvl_session(const char* url, const char* user, const char* password, int tls,
                  TVLSessionUse use, TVLCancellation* record);

/* After every operation on the handle tvl_session gave, whatever its
 * outcome (result NULL when it never ran): the kept handle is reset for the
 * next operation, keeping its signed-in connection, unless the record was
 * cancelled or the outcome leaves the connection in doubt; then it is
 * closed. */
void tvl_end_session(TVLCancellation* record, const TVLResult* result);

/* Runs the transfer on the kept handle; code and reply are read whatever
 * the outcome. */
void tvl_session_perform(TVLCancellation* record, TVLResult* result);

void tvl_close_authenticated(TVLCancellation* record);

/* libcurl's progress callback: aborts once the record is cancelled. */
int tvl_progress(void* record, curl_off_t download_total, curl_off_t downloaded,
                 curl_off_t upload_total, curl_off_t uploaded);

#endif
