/* Inside the bridge: SHA-256, so that what decides whether a kept session
 * may be taken again can be compared without keeping the password. The
 * bridge links nothing but libc, hence its own. */
#ifndef TVL_DIGEST_H
#define TVL_DIGEST_H

#include <stddef.h>
#include <stdint.h>

#define TVL_DIGEST_SIZE 32

typedef struct TVLDigest {
    uint32_t state[8];
    uint64_t length; /* bytes taken so far */
    unsigned char block[64];
    size_t filled;
} TVLDigest;

void tvl_digest_start(TVLDigest* digest);
void tvl_digest_add(TVLDigest* digest, const void* bytes, size_t length);
/* Writes the digest and wipes the working state. */
void tvl_digest_finish(TVLDigest* digest, unsigned char out[TVL_DIGEST_SIZE]);

#endif
