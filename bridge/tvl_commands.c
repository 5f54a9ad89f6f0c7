/*
 * Runs one or two raw server commands on a session, without transferring a file. tvl_mutate checks
 * the texts, takes a session, performs the command list and gives the session back, even when
 * building the list or setting an option failed.
 */
#include "tvl_operation.h"
#include "tvl_session.h"

#include <string.h>

/* A line break would let one command text smuggle in further commands. */
static int is_single_line(const char* command) {
    return strpbrk(command, "\r\n") == NULL;
}

TVLResult tvl_mutate(const char* url, const char* user, const char* password, int tls,
                     const char* first, const char* second, TVLCancellation* record) {
    TVLResult result = tvl_result_preset();
    if (!first || !is_single_line(first) || (second && !is_single_line(second)))
        return result;
    CURL* handle = tvl_session(url, user, password, tls, TVL_COMMANDS_ONLY, record);
    if (!handle)
        return result;
    const TVLCurl* api = tvl_library();
    struct curl_slist* commands = api->slist_append(NULL, first);
    if (commands && second && second[0]) {
        struct curl_slist* both = api->slist_append(commands, second);
        /* On failure the first command is dropped too, so half of a pair is not sent. */
        if (!both) {
            api->slist_free_all(commands);
            commands = NULL;
        }
    }
    /* The commands run after sign-in, in place of a transfer. */
    if (commands && tvl_set_pointer(handle, CURLOPT_QUOTE, commands) &&
        tvl_set_long(handle, CURLOPT_NOBODY, 1) && tvl_set_writer(handle, tvl_discard, NULL) &&
        tvl_set_long(handle, CURLOPT_TIMEOUT, 60))
        tvl_session_perform(record, &result);
    tvl_end_session(record, &result);
    /* libcurl keeps only a pointer to the list, so it is freed after the run; NULL is accepted. */
    api->slist_free_all(commands);
    return result;
}
