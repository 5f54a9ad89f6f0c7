/* Writes the header of versions the bridge accepts, read from the library
 * that was just built, with the Debian source versions it was built from.
 * The OpenSSL text is cut after MAJOR.MINOR. so that a routine security
 * update of libssl stays acceptable.
 *   print-versions <library> <curl source version> <libssh2 source version> */
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    curl_version_info_data* (*version_info)(CURLversion) =
        (curl_version_info_data * (*)(CURLversion)) dlsym(library, "curl_version_info");
    const curl_version_info_data* info = version_info ? version_info(CURLVERSION_NOW) : NULL;
    if (!info || !info->ssl_version || !info->libssh_version ||
        strncmp(info->ssl_version, "OpenSSL/", 8) != 0 ||
        strncmp(info->libssh_version, "libssh2/", 8) != 0) {
        fprintf(stderr, "the library lacks OpenSSL or libssh2\n");
        return 1;
    }
    const char* minor = strchr(info->ssl_version + 8, '.');
    const char* end = minor ? strchr(minor + 1, '.') : NULL;
    if (!end) {
        fprintf(stderr, "unexpected OpenSSL version text %s\n", info->ssl_version);
        return 1;
    }
    printf("/* Written by the network library build. */\n");
    printf("#define TVL_NETLIB_CURL_SOURCE \"%s\"\n", argv[2]);
    printf("#define TVL_NETLIB_LIBSSH2_SOURCE \"%s\"\n", argv[3]);
    printf("#define TVL_EXPECTED_VERSION_NUM 0x%06x\n", info->version_num);
    printf("#define TVL_EXPECTED_LIBSSH_VERSION \"%s\"\n", info->libssh_version);
    printf("#define TVL_EXPECTED_SSL_PREFIX \"%.*s\"\n", (int)(end + 1 - info->ssl_version),
           info->ssl_version);
    return 0;
}
