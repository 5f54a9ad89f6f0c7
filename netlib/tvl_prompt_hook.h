/* The network library's answer to one keyboard-interactive round: through the
 * transfer's challenge block when the application attached one, else as stock
 * libcurl does (the password for a single prompt). */
#ifndef TVL_PROMPT_HOOK_H
#define TVL_PROMPT_HOOK_H

#include <libssh2.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's own allocator: libssh2 frees the response texts with it. */
struct tvl_hook_allocator {
    void* (*allocate)(size_t size);
    void (*release)(void* block);
};

/* private_data is the easy handle's CURLOPT_PRIVATE value, password the
 * connection's password (NULL counts as empty). Writes only into responses. */
void tvl_prompt_hook(void* private_data, const char* password, int num_prompts,
                     const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                     LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses,
                     const struct tvl_hook_allocator* allocator);

#ifdef __cplusplus
}
#endif

#endif
