/*
 * Answers the keyboard-interactive prompts of an SSH server, either with the password or through a
 * callback of the application. Without private data a single prompt gets the password. Otherwise
 * the private data is a challenge block, which is checked and has its round counted before the
 * prompts reach the callback. Answers are written to one temporary block, copied into separate
 * responses, and the block is wiped and released. A response that gets no answer is left as the
 * caller set it.
 */
#include "tvl_prompt_hook.h"

#include "tvl_challenge.h"

#include <string.h>

static char* copy_text(const char* text, size_t length,
                       const struct tvl_hook_allocator* allocator) {
    /* One byte more for the terminating zero, which the caller's length does not include. The
       caller owns the copy; null means no memory. */
    char* copy = allocator->allocate(length + 1);
    if (copy) {
        memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

static void answer_with_password(const char* password, int num_prompts,
                                 LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses,
                                 const struct tvl_hook_allocator* allocator) {
    if (num_prompts != 1)
        return;
    const char* text = password ? password : "";
    size_t length = strlen(text);
    responses[0].text = copy_text(text, length, allocator);
    /* A failed copy must not leave a length beside a null text. */
    responses[0].length = responses[0].text ? (unsigned int)length : 0;
}

/* Volatile stores, so the compiler cannot drop the wipe of a block it is
 * about to free. */
static void wipe(void* block, size_t size) {
    volatile unsigned char* byte = block;
    for (size_t i = 0; i < size; ++i)
        byte[i] = 0;
}

static void hand_to_application(TVLChallenge* challenge, size_t count,
                                const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                                LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses,
                                const struct tvl_hook_allocator* allocator) {
    size_t block_size = count * TVL_ANSWER_CAPACITY;
    char* answers = allocator->allocate(block_size);
    if (!answers)
        return;
    /* An answer the callback does not write then reads as an empty string. */
    memset(answers, 0, block_size);

    TVLPrompt records[TVL_MAX_PROMPTS];
    /* All prompts are checked before the callback runs, so the application sees the whole round or
       nothing of it. */
    int complete = 1;
    for (size_t i = 0; i < count; ++i) {
        if (!prompts[i].text || prompts[i].length > TVL_MAX_PROMPT_LENGTH) {
            complete = 0;
            break;
        }
        records[i] = (TVLPrompt){
            .text = (const char*)prompts[i].text,
            .length = prompts[i].length,
            .echo = prompts[i].echo ? 1 : 0,
            .answer = answers + i * TVL_ANSWER_CAPACITY,
            .capacity = TVL_ANSWER_CAPACITY,
        };
    }

    if (complete && challenge->callback(challenge->context, records, count) != 0) {
        for (size_t i = 0; i < count; ++i) {
            char* answer = records[i].answer;
            /* An answer is at most 4096 bytes even when the whole buffer was filled. */
            answer[TVL_ANSWER_CAPACITY - 1] = '\0';
            size_t length = strlen(answer);
            responses[i].text = copy_text(answer, length, allocator);
            responses[i].length = responses[i].text ? (unsigned int)length : 0;
        }
    }

    /* Runs after a refused or declined round too, as the callback may have written secrets before
       declining. */
    wipe(answers, block_size);
    allocator->release(answers);
}

void tvl_prompt_hook(void* private_data, const char* password, int num_prompts,
                     const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                     LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses,
                     const struct tvl_hook_allocator* allocator) {
    if (!private_data) {
        answer_with_password(password, num_prompts, responses, allocator);
        return;
    }
    TVLChallenge* challenge = private_data;
    /* The cast also catches negative counts: -1 becomes 4294967295, far above the limit. */
    if (challenge->magic != TVL_CHALLENGE_MAGIC || (unsigned int)num_prompts > TVL_MAX_PROMPTS ||
        !challenge->callback)
        return;
    /* Information-only rounds count too, so a server cannot loop for ever. */
    challenge->rounds++;
    if (num_prompts == 0 || challenge->rounds > TVL_MAX_ROUNDS)
        return;
    hand_to_application(challenge, (size_t)num_prompts, prompts, responses, allocator);
}
