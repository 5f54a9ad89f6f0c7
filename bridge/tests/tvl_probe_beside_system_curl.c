/* Like tvl_probe, in a process that also links the system libcurl: the bridge
 * must still reach its own library. The system libcurl offers "dict", the
 * network library does not, so "dict" tells the two apart. */
#include "bridge/tvl.h"

#include <curl/curl.h>
#include <stdio.h>
#include <string.h>

static int system_offers(const char* name) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    for (const char* const* protocol = info->protocols; *protocol; ++protocol) {
        if (strcmp(*protocol, name) == 0)
            return 1;
    }
    return 0;
}

int main(void) {
    printf("system dict=%d\n", system_offers("dict"));
    printf("bridge dict=%d sftp=%d\n", tvl_supports_protocol("dict"),
           tvl_supports_protocol("sftp"));
    return 0;
}
