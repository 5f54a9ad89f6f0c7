#include "tvl_operation.h"
#include "tvl_session.h"

#include <stdlib.h>
#include <string.h>

/* Listings are held whole in memory, so a server cannot make one grow
 * without bound. */
#define TVL_MAX_LISTING (16 * 1024 * 1024)

typedef struct Listing {
    TVLResult* result;
    size_t capacity; /* bytes allocated for result->data */
} Listing;

/* Grows by doubling, so a large listing is not copied once per delivery. */
static int reserve(Listing* listing, size_t needed) {
    if (needed <= listing->capacity)
        return 1;
    size_t capacity = listing->capacity ? listing->capacity : 65536;
    while (capacity < needed)
        capacity *= 2;
    if (capacity > TVL_MAX_LISTING)
        capacity = TVL_MAX_LISTING;
    char* grown = realloc(listing->result->data, capacity);
    if (!grown)
        return 0;
    listing->result->data = grown;
    listing->capacity = capacity;
    return 1;
}

static size_t list_write(char* bytes, size_t size, size_t count, void* context) {
    Listing* listing = context;
    TVLResult* result = listing->result;
    size_t n;
    if (!tvl_byte_count(size, count, &n))
        return 0;
    if (n == 0)
        return 0;
    if (n > (size_t)(TVL_MAX_LISTING - result->length)) {
        result->flag = 1;
        return 0;
    }
    if (!reserve(listing, (size_t)result->length + n))
        return 0;
    memcpy(result->data + result->length, bytes, n);
    result->length += (int64_t)n;
    return n;
}

static int set_mode(CURL* handle, int mode) {
    switch (mode) {
    case 1:
        return tvl_set_text(handle, CURLOPT_CUSTOMREQUEST, "MLSD");
    case 2:
        return tvl_set_long(handle, CURLOPT_DIRLISTONLY, 1);
    default:
        return 1; /* LIST on FTP, the long listing on SFTP */
    }
}

TVLResult tvl_list(const char* url, const char* user, const char* password, int tls, int mode,
                   TVLCancellation* record) {
    TVLResult result = tvl_result_preset();
    CURL* handle = tvl_session(url, user, password, tls, TVL_RECEIVING, record);
    if (!handle)
        return result;
    Listing listing = {&result, 0};
    if (tvl_set_writer(handle, list_write, &listing) &&
        tvl_set_long(handle, CURLOPT_TIMEOUT, 120) && set_mode(handle, mode))
        tvl_session_perform(record, &result);
    tvl_end_session(record, &result);
    return result;
}
