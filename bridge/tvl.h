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

#ifdef __cplusplus
}
#endif

#endif
