#include "tvl_library.h"

#include "tvl.h"
#include "tvl_expected_versions.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Relative to the folder of the running executable: the install prefix and
 * the build tree have the same shape. */
#define TVL_LIBRARY_FROM_BIN "/../lib/tervalane/libTervalaneNetwork.so"

static pthread_once_t once = PTHREAD_ONCE_INIT;
static int init_code = CURLE_FAILED_INIT;
static TVLCurl curl;

static int library_path(char* path, size_t size) {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0 || exe[0] != '/')
        return 0;
    exe[length] = '\0';
    *strrchr(exe, '/') = '\0';
    int written = snprintf(path, size, "%s%s", exe, TVL_LIBRARY_FROM_BIN);
    return written > 0 && (size_t)written < size;
}

static int resolve(void* library, TVLCurl* api) {
#define TVL_RESOLVE(field, name)                                                                   \
    if (!(api->field = (__typeof__(api->field))dlsym(library, name)))                              \
        return 0;
    TVL_RESOLVE(easy_cleanup, "curl_easy_cleanup")
    TVL_RESOLVE(easy_getinfo, "curl_easy_getinfo")
    TVL_RESOLVE(easy_init, "curl_easy_init")
    TVL_RESOLVE(easy_reset, "curl_easy_reset")
    TVL_RESOLVE(easy_perform, "curl_easy_perform")
    TVL_RESOLVE(easy_setopt, "curl_easy_setopt")
    TVL_RESOLVE(global_init, "curl_global_init")
    TVL_RESOLVE(slist_append, "curl_slist_append")
    TVL_RESOLVE(slist_free_all, "curl_slist_free_all")
    TVL_RESOLVE(version, "curl_version")
    TVL_RESOLVE(version_info, "curl_version_info")
    TVL_RESOLVE(multi_init, "curl_multi_init")
    TVL_RESOLVE(multi_cleanup, "curl_multi_cleanup")
    TVL_RESOLVE(multi_add_handle, "curl_multi_add_handle")
    TVL_RESOLVE(multi_remove_handle, "curl_multi_remove_handle")
    TVL_RESOLVE(multi_perform, "curl_multi_perform")
    TVL_RESOLVE(multi_poll, "curl_multi_poll")
    TVL_RESOLVE(multi_info_read, "curl_multi_info_read")
#undef TVL_RESOLVE
    return 1;
}

static int has_prefix(const char* text, const char* prefix) {
    return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

/* Exactly the build this bridge was made for: the libcurl and libssh2 it was
 * built from, and libssl of the same major.minor series, so a routine
 * security update of libssl keeps the library usable. */
static int is_expected_build(const TVLCurl* api) {
    const curl_version_info_data* info = api->version_info(CURLVERSION_FOURTH);
    return info && info->version_num == TVL_EXPECTED_VERSION_NUM &&
           has_prefix(info->ssl_version, TVL_EXPECTED_SSL_PREFIX) && info->libssh_version &&
           strcmp(info->libssh_version, TVL_EXPECTED_LIBSSH_VERSION) == 0;
}

static void initialize(void) {
    char path[PATH_MAX];
    if (!library_path(path, sizeof path))
        return;
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    TVLCurl api;
    if (!resolve(library, &api) || !is_expected_build(&api)) {
        dlclose(library);
        return;
    }
    curl = api;
    /* A failed global initialisation leaves the library loaded but unusable. */
    init_code = (int)curl.global_init(CURL_GLOBAL_ALL);
}

const TVLCurl* tvl_library(void) {
    pthread_once(&once, initialize);
    return init_code == CURLE_OK ? &curl : NULL;
}

const char* tvl_curl_version(void) {
    const TVLCurl* api = tvl_library();
    return api ? api->version() : "Network library unavailable";
}

int tvl_supports_protocol(const char* name) {
    const TVLCurl* api = tvl_library();
    if (!api || !name)
        return 0;
    const curl_version_info_data* info = api->version_info(CURLVERSION_NOW);
    if (!info || !info->protocols)
        return 0;
    /* SFTP needs libssh2 and a libcurl new enough for pinned SHA-256 host keys. */
    if (strcmp(name, "sftp") == 0 &&
        (info->version_num < 0x075000 || !has_prefix(info->libssh_version, "libssh2/")))
        return 0;
    for (const char* const* protocol = info->protocols; *protocol; ++protocol) {
        if (strcmp(*protocol, name) == 0)
            return 1;
    }
    return 0;
}
