/* A stand-in for the network library that exports the entry points the
 * bridge resolves, each variant deviating in one way from the build the
 * bridge expects. Nothing here talks to a network. */
#define CURL_DISABLE_TYPECHECK
#include "tvl_expected_versions.h"

#include <curl/curl.h>
#include <stddef.h>

#if defined(FAKE_WRONG_VERSION_NUM)
#define FAKE_VERSION_NUM (TVL_EXPECTED_VERSION_NUM + 1)
#else
#define FAKE_VERSION_NUM TVL_EXPECTED_VERSION_NUM
#endif

#if defined(FAKE_WRONG_SSL)
#define FAKE_SSL "OpenSSL/1.1.1w"
#else
/* A later patch release of the same series, as a security update brings. */
#define FAKE_SSL TVL_EXPECTED_SSL_PREFIX "999"
#endif

#if defined(FAKE_WRONG_SSH)
#define FAKE_SSH "libssh2/0.0.1"
#else
#define FAKE_SSH TVL_EXPECTED_LIBSSH_VERSION
#endif

#if defined(FAKE_FAILING_INIT)
#define FAKE_INIT_RESULT CURLE_OUT_OF_MEMORY
#else
#define FAKE_INIT_RESULT CURLE_OK
#endif

static const char* const protocols[] = {"ftp", "ftps", "sftp", NULL};

static curl_version_info_data info = {
    .age = CURLVERSION_NOW,
    .version = "fake",
    .version_num = FAKE_VERSION_NUM,
    .ssl_version = FAKE_SSL,
    .protocols = protocols,
    .libssh_version = FAKE_SSH,
};

void curl_easy_cleanup(CURL* handle) {
    (void)handle;
}
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO what, ...) {
    (void)handle;
    (void)what;
    return CURLE_FAILED_INIT;
}
CURL* curl_easy_init(void) {
    return NULL;
}
void curl_easy_reset(CURL* handle) {
    (void)handle;
}
CURLcode curl_easy_perform(CURL* handle) {
    (void)handle;
    return CURLE_FAILED_INIT;
}
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    (void)handle;
    (void)option;
    return CURLE_FAILED_INIT;
}
CURLcode curl_global_init(long flags) {
    (void)flags;
    return FAKE_INIT_RESULT;
}
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    (void)text;
    return list;
}
#if !defined(FAKE_MISSING_ENTRY)
void curl_slist_free_all(struct curl_slist* list) {
    (void)list;
}
#endif
char* curl_version(void) {
    return "fake network library 1.0";
}
curl_version_info_data* curl_version_info(CURLversion age) {
    (void)age;
    return &info;
}
CURLM* curl_multi_init(void) {
    return NULL;
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    (void)multi;
    return CURLM_OK;
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    (void)multi;
    (void)handle;
    return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    (void)multi;
    (void)handle;
    return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    (void)multi;
    *running = 0;
    return CURLM_BAD_HANDLE;
}
CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd* extra, unsigned int count,
                          int timeout_ms, int* ready) {
    (void)multi;
    (void)extra;
    (void)count;
    (void)timeout_ms;
    (void)ready;
    return CURLM_BAD_HANDLE;
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    (void)multi;
    *left = 0;
    return NULL;
}
