/* The keyboard-interactive hand-off between the bridge and the network
 * library's prompt hook. Both deliverables compile this one header, so the
 * layout below is a binary contract: change it only together with the hook. */
#ifndef TVL_CHALLENGE_H
#define TVL_CHALLENGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TVL_CHALLENGE_MAGIC 0x54564331u /* "TVC1" */
#define TVL_MAX_PROMPTS 16u
#define TVL_MAX_ROUNDS 8u
#define TVL_MAX_PROMPT_LENGTH 2048u
/* Answers of at most 4096 bytes plus their NUL. */
#define TVL_ANSWER_CAPACITY 4097u

typedef struct TVLPrompt {
    const char* text; /* not NUL-terminated, owned by the network library */
    size_t length;
    int32_t echo; /* 1 when the answer may be shown while typed */
    char* answer; /* filled by the callback as a NUL-terminated text */
    size_t capacity;
} TVLPrompt;

/* Answers one round; returns non-zero when every answer buffer was filled. */
typedef int32_t (*TVLChallengeCallback)(void* context, TVLPrompt* prompts, size_t count);

typedef struct TVLChallenge {
    uint32_t magic;
    uint32_t rounds; /* rounds asked during the current sign-in */
    TVLChallengeCallback callback;
    void* context;
    int32_t use_agent;
} TVLChallenge;

#ifdef __cplusplus
#define TVL_STATIC_ASSERT static_assert
#else
#define TVL_STATIC_ASSERT _Static_assert
#endif

/* Natural alignment, spelled out so a compiler or flag change that moves a
 * field fails to build instead of misreading the other side's memory. */
TVL_STATIC_ASSERT(offsetof(TVLPrompt, text) == 0, "TVLPrompt.text");
TVL_STATIC_ASSERT(offsetof(TVLPrompt, length) == sizeof(void*), "TVLPrompt.length");
TVL_STATIC_ASSERT(offsetof(TVLPrompt, echo) == 2 * sizeof(void*), "TVLPrompt.echo");
TVL_STATIC_ASSERT(offsetof(TVLPrompt, answer) == 3 * sizeof(void*), "TVLPrompt.answer");
TVL_STATIC_ASSERT(offsetof(TVLPrompt, capacity) == 4 * sizeof(void*), "TVLPrompt.capacity");
TVL_STATIC_ASSERT(sizeof(TVLPrompt) == 5 * sizeof(void*), "TVLPrompt size");

TVL_STATIC_ASSERT(offsetof(TVLChallenge, magic) == 0, "TVLChallenge.magic");
TVL_STATIC_ASSERT(offsetof(TVLChallenge, rounds) == 4, "TVLChallenge.rounds");
TVL_STATIC_ASSERT(offsetof(TVLChallenge, callback) == 8, "TVLChallenge.callback");
TVL_STATIC_ASSERT(offsetof(TVLChallenge, context) == 8 + sizeof(void*), "TVLChallenge.context");
TVL_STATIC_ASSERT(offsetof(TVLChallenge, use_agent) == 8 + 2 * sizeof(void*),
                  "TVLChallenge.use_agent");
TVL_STATIC_ASSERT(sizeof(TVLChallenge) == 8 + 3 * sizeof(void*), "TVLChallenge size");

#undef TVL_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
