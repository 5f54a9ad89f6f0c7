#include "tvl_operation.h"
#include "tvl_session.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

/* Listings are held whole in memory, so a server cannot make one grow
 * without bound. */
#define TVL_MAX_LISTING (16 * 1024 * 1024)

typedef struct Listing {
    TVLResult* result;
    size_t capacity; /* bytes allocated for result->data */
    char code[3];    /* of the FTP reply being read */
    int open;        /* inside a multi-line reply */
    int mentions;    /* the reply being read says the output was truncated */
    int cut;         /* the last whole reply was a 2xx that said so */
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

static int mentions_truncation(const char* line, size_t n) {
    static const char word[] = "truncated";
    const size_t length = sizeof word - 1;
    for (size_t start = 0; start + length <= n; ++start) {
        size_t matched = 0;
        while (matched < length && tolower((unsigned char)line[start + matched]) == word[matched])
            ++matched;
        if (matched == length)
            return 1;
    }
    return 0;
}

static int starts_with_code(const char* line, size_t n) {
    return n >= 4 && isdigit((unsigned char)line[0]) && isdigit((unsigned char)line[1]) &&
           isdigit((unsigned char)line[2]);
}

/* Some servers cap a listing and still end it with a 2xx reply, saying so
 * only in its text ("226 Output truncated to 10000 matches", also inside a
 * multi-line reply): such a listing must not pass for the whole folder. */
static size_t reply_line(char* line, size_t size, size_t count, void* context) {
    Listing* listing = context;
    size_t n;
    if (!tvl_byte_count(size, count, &n))
        return 0;
    const int coded = starts_with_code(line, n);
    if (!listing->open) {
        if (!coded)
            return n;
        memcpy(listing->code, line, 3);
        listing->mentions = 0;
        listing->open = line[3] == '-';
    } else if (coded && line[3] == ' ' && memcmp(line, listing->code, 3) == 0) {
        listing->open = 0;
    }
    listing->mentions |= mentions_truncation(line, n);
    if (!listing->open)
        listing->cut = listing->mentions && listing->code[0] == '2';
    return n;
}

static int set_reply_reader(CURL* handle, Listing* listing) {
    const TVLCurl* api = tvl_library();
    return api->easy_setopt(handle, CURLOPT_HEADERFUNCTION, reply_line) == CURLE_OK &&
           api->easy_setopt(handle, CURLOPT_HEADERDATA, listing) == CURLE_OK;
}

static int set_mode(CURL* handle, int mode) {
    switch (mode) {
    case 1:
        return tvl_set_text(handle, CURLOPT_CUSTOMREQUEST, "MLSD");
    case 2:
        return tvl_set_long(handle, CURLOPT_DIRLISTONLY, 1);
    case 3:
        return tvl_set_text(handle, CURLOPT_CUSTOMREQUEST, "LIST -a");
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
    Listing listing = {&result, 0, {0}, 0, 0, 0};
    if (tvl_set_writer(handle, list_write, &listing) && set_reply_reader(handle, &listing) &&
        tvl_set_long(handle, CURLOPT_TIMEOUT, 120) && set_mode(handle, mode)) {
        tvl_session_perform(record, &result);
        if (listing.cut)
            result.flag = 1;
    }
    tvl_end_session(record, &result);
    return result;
}
