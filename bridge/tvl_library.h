/* Inside the bridge: the network library's entry points, resolved once.
 * The rest of the application never sees these. */
#ifndef TVL_LIBRARY_H
#define TVL_LIBRARY_H

/* Only the declarations are used; the process never links libcurl. */
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TVLCurl {
    void (*easy_cleanup)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    CURL* (*easy_init)(void);
    void (*easy_reset)(CURL* handle);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*global_init)(long flags);
    struct curl_slist* (*slist_append)(struct curl_slist* list, const char* text);
    void (*slist_free_all)(struct curl_slist* list);
    char* (*version)(void);
    curl_version_info_data* (*version_info)(CURLversion age);
    /* A kept session runs its transfers through a multi handle of its own,
     * which holds the live connection between operations. */
    CURLM* (*multi_init)(void);
    CURLMcode (*multi_cleanup)(CURLM* multi);
    CURLMcode (*multi_add_handle)(CURLM* multi, CURL* handle);
    CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* handle);
    CURLMcode (*multi_perform)(CURLM* multi, int* running);
    CURLMcode (*multi_poll)(CURLM* multi, struct curl_waitfd* extra, unsigned int count,
                            int timeout_ms, int* ready);
    CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
} TVLCurl;

/* Loads and initialises the library on the first call of the process; the
 * entry points when it is available, NULL for the rest of the run otherwise. */
const TVLCurl* tvl_library(void);

#ifdef __cplusplus
}
#endif

#endif
