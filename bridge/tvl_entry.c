/*
 * Asks a server about one path or a batch of paths without transferring a file. Commands go out
 * through run_commands, and libcurl passes the reply lines to a header callback that gathers them
 * in an Answer or in Lines. tvl_entry uses lstat for sftp URLs and MLST for the rest, asking FEAT
 * first when the session does not yet know whether MLST is offered. tvl_entries handles SFTP
 * batches in one run. run_commands ends the session, so a further command has to take it again.
 */
#include "tvl_cancellation.h"
#include "tvl_operation.h"
#include "tvl_session.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* Longer than any entry line a listing parser takes. */
#define TVL_MAX_ENTRY_LINE 8192
#define TVL_ENTRY_TIMEOUT_S 60L
/* Entries looked at in one run of tvl_entries, at most. */
#define TVL_MAX_ENTRIES 1000
/* SFTP status codes of libssh2's LIBSSH2_FX_NO_SUCH_FILE and _NO_SUCH_PATH. */
#define TVL_FX_NO_SUCH_FILE 2
#define TVL_FX_NO_SUCH_PATH 10

/* FEAT is zero, so a freshly zeroed Answer needs its question set before the run. */
typedef enum { TVL_ASK_FEAT, TVL_ASK_MLST, TVL_ASK_LSTAT } TVLQuestion;

/* What the reply lines of one run say about the one command asked. On FTP
 * the login's replies may come first and a CWD's after: the answer is the
 * first reply whose code only that command gives (211 for FEAT, 250 for
 * MLST) or that refuses (4xx, 5xx; a refused login ends the run anyway). */
typedef struct Answer {
    TVLQuestion question;
    int code;      /* of the reply being read */
    int open;      /* inside a multi-line reply */
    int reading;   /* the reply being read is the answer */
    int found;     /* the answer's code, 0 before it is complete */
    int offers;    /* FEAT: a feature line names MLST */
    int lines;     /* MLST: entry lines (beginning with a space) */
    int too_long;  /* the entry line did not fit */
    size_t length; /* of line */
    char line[TVL_MAX_ENTRY_LINE];
} Answer;

static size_t without_line_end(const char* text, size_t n) {
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    return n;
}

/* A line of exactly 8192 bytes fits, because no NUL is stored; a longer one is not truncated but
   marked, and give_line turns that into an error. */
static void keep_line(Answer* answer, const char* text, size_t n) {
    if (n > sizeof answer->line) {
        answer->too_long = 1;
        return;
    }
    memcpy(answer->line, text, n);
    answer->length = n;
}

/* Takes a feature line such as " MLST type*;size*;": the leading spaces go, then MLST in any
   letter case must end the line or be followed by a space, so MLSTX does not match. */
static int names_mlst(const char* text, size_t n) {
    while (n > 0 && *text == ' ') {
        ++text;
        --n;
    }
    return n >= 4 && strncasecmp(text, "MLST", 4) == 0 && (n == 4 || text[4] == ' ');
}

/* A login's 230 is neither 211 nor 250 nor at least 400, so it is passed over. */
static int is_answer_code(TVLQuestion question, int code) {
    return code >= 400 || code == (question == TVL_ASK_FEAT ? 211 : 250);
}

/* Follows one reply across calls, with open and code carrying the state. For MLST, "250-Listing"
   opens the answer, " type=file; a.txt" is kept as its entry line, and "250 End" closes it and
   sets found to 250. A one-line reply opens and closes in the same call. */
static void read_ftp_line(Answer* answer, const char* text, size_t n) {
    /* Four characters are required, so text[3] exists whenever coded is true. */
    const int coded = n >= 4 && isdigit((unsigned char)text[0]) &&
                      isdigit((unsigned char)text[1]) && isdigit((unsigned char)text[2]);
    const int code = coded ? (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0') : 0;
    if (!answer->open) {
        if (!coded)
            return;
        answer->code = code;
        answer->open = text[3] == '-';
        answer->reading = is_answer_code(answer->question, code);
    } else if (coded && text[3] == ' ' && code == answer->code) {
        /* Only the opening code followed by a space ends a multi-line reply; a line with another
           code inside it does not. */
        answer->open = 0;
    } else if (answer->reading && n > 0 && text[0] == ' ') {
        if (answer->question == TVL_ASK_FEAT)
            answer->offers |= names_mlst(text, n);
        else if (++answer->lines == 1)
            keep_line(answer, text + 1, n - 1);
    }
    /* reading stays set from the opening line, so the answer counts only once the reply's last
       line has come. */
    if (!answer->open && answer->reading)
        answer->found = answer->code;
}

/* libcurl calls this once per header line, which need not end in a NUL, hence the explicit
   lengths. Returning anything but the byte count aborts the run, so lines of no interest are still
   reported as taken. */
static size_t answer_line(char* text, size_t size, size_t count, void* context) {
    Answer* answer = context;
    size_t n;
    if (!tvl_byte_count(size, count, &n))
        return 0;
    /* The first complete answer stands; a later reply, such as a CWD's 250, must not overwrite it. */
    if (answer->found)
        return n;
    const size_t length = without_line_end(text, n);
    if (answer->question != TVL_ASK_LSTAT) {
        read_ftp_line(answer, text, length);
        return n;
    }
    static const char prefix[] = "lstat: ";
    const size_t prefix_length = sizeof prefix - 1;
    if (length >= prefix_length && memcmp(text, prefix, prefix_length) == 0) {
        keep_line(answer, text + prefix_length, length - prefix_length);
        answer->found = 1;
    }
    return n;
}

/* Runs the commands (each allowed to fail, so that its reply is read by
 * the reader) in place of a transfer on the handle the session gave, and ends
 * the session. */
static void run_commands(CURL* handle, struct curl_slist* commands, curl_write_callback reader,
                         void* context, TVLCancellation* record, TVLResult* result) {
    const TVLCurl* api = tvl_library();
    if (commands && tvl_set_pointer(handle, CURLOPT_QUOTE, commands) &&
        tvl_set_long(handle, CURLOPT_NOBODY, 1) && tvl_set_writer(handle, tvl_discard, NULL) &&
        api->easy_setopt(handle, CURLOPT_HEADERFUNCTION, reader) == CURLE_OK &&
        api->easy_setopt(handle, CURLOPT_HEADERDATA, context) == CURLE_OK &&
        tvl_set_long(handle, CURLOPT_TIMEOUT, TVL_ENTRY_TIMEOUT_S))
        tvl_session_perform(record, result);
    tvl_end_session(record, result);
}

static void ask(CURL* handle, const char* command, Answer* answer, TVLCancellation* record,
                TVLResult* result) {
    const TVLCurl* api = tvl_library();
    struct curl_slist* commands = api->slist_append(NULL, command);
    run_commands(handle, commands, answer_line, answer, record, result);
    api->slist_free_all(commands);
}

static char* command_text(const char* verb, const char* argument) {
    const size_t verb_length = strlen(verb);
    const size_t argument_length = strlen(argument);
    char* text = malloc(verb_length + argument_length + 1);
    if (text) {
        memcpy(text, verb, verb_length);
        memcpy(text + verb_length, argument, argument_length + 1);
    }
    return text;
}

/* Gives the result its own copy, with a length and no NUL. An empty line still allocates one byte,
   as malloc(0) may return NULL, which would read as out of memory. */
static int give_line(const Answer* answer, TVLResult* result) {
    if (answer->too_long) {
        result->code = CURLE_WEIRD_SERVER_REPLY;
        return 0;
    }
    if (!(result->data = malloc(answer->length ? answer->length : 1))) {
        result->code = CURLE_OUT_OF_MEMORY;
        return 0;
    }
    memcpy(result->data, answer->line, answer->length);
    result->length = (int64_t)answer->length;
    return 1;
}

/* The answers of several lstat commands, one line each in order. */
typedef struct Lines {
    char* text;
    size_t length;
    size_t capacity;
    int count;
    int too_long;
    int out_of_memory;
} Lines;

/* Stores each line with a newline and no NUL. From an empty buffer, 5000 needed bytes double 4096
   to 8192. */
static void add_line(Lines* lines, const char* text, size_t n) {
    if (n > TVL_MAX_ENTRY_LINE) {
        lines->too_long = 1;
        return;
    }
    const size_t needed = lines->length + n + 1;
    if (needed > lines->capacity) {
        size_t wanted = lines->capacity ? lines->capacity : 4096;
        while (wanted < needed)
            wanted *= 2;
        char* grown = realloc(lines->text, wanted);
        /* A failed realloc leaves the old block alive; tvl_entries frees it when it sees the
           error. */
        if (!grown) {
            lines->out_of_memory = 1;
            return;
        }
        lines->text = grown;
        lines->capacity = wanted;
    }
    memcpy(lines->text + lines->length, text, n);
    lines->length += n;
    lines->text[lines->length++] = '\n';
    ++lines->count;
}

static size_t lstat_lines(char* text, size_t size, size_t count, void* context) {
    Lines* lines = context;
    size_t n;
    if (!tvl_byte_count(size, count, &n))
        return 0;
    static const char prefix[] = "lstat: ";
    const size_t prefix_length = sizeof prefix - 1;
    const size_t length = without_line_end(text, n);
    /* After one failure the remaining lines are ignored, since the batch is rejected anyway, but
       the run goes on. */
    if (!lines->too_long && !lines->out_of_memory && length >= prefix_length &&
        memcmp(text, prefix, prefix_length) == 0)
        add_line(lines, text + prefix_length, length - prefix_length);
    return n;
}

TVLResult tvl_entries(const char* url, const char* user, const char* password,
                      const char* const* arguments, int count, TVLCancellation* record) {
    TVLResult result = tvl_result_preset();
    if (!url || strncmp(url, "sftp://", 7) != 0 || !arguments || count < 1 ||
        count > TVL_MAX_ENTRIES)
        return result;
    const TVLCurl* api = tvl_library();
    struct curl_slist* commands = NULL;
    for (int index = 0; index < count; ++index) {
        const char* argument = arguments[index];
        /* An empty argument or one with a line break fails the whole batch before a session is
           taken. */
        char* command = argument && argument[0] && !strpbrk(argument, "\r\n")
                            ? command_text("*lstat ", argument)
                            : NULL;
        /* slist_append copies the text, so command is freed at once; on failure it leaves the
           earlier list intact, to be freed here. */
        struct curl_slist* longer = command ? api->slist_append(commands, command) : NULL;
        free(command);
        if (!longer) {
            api->slist_free_all(commands);
            return result;
        }
        commands = longer;
    }
    Lines lines = {NULL, 0, 0, 0, 0, 0};
    CURL* handle = tvl_session(url, user, password, 0, TVL_COMMANDS_ONLY, record);
    if (handle)
        run_commands(handle, commands, lstat_lines, &lines, record, &result);
    api->slist_free_all(commands);
    /* A failed run keeps its own code. Otherwise three arguments with two lines is an error,
       because a missing line would shift the ones after it. */
    if (result.code == CURLE_OK && lines.out_of_memory)
        result.code = CURLE_OUT_OF_MEMORY;
    else if (result.code == CURLE_OK && (lines.too_long || lines.count != count))
        result.code = CURLE_WEIRD_SERVER_REPLY;
    if (result.code == CURLE_OK) {
        result.data = lines.text;
        result.length = (int64_t)lines.length;
    } else {
        free(lines.text);
    }
    return result;
}

static void lstat_entry(const char* url, const char* user, const char* password,
                        const char* argument, TVLCancellation* record, TVLResult* result) {
    char* command = command_text("*lstat ", argument);
    Answer* answer = command ? calloc(1, sizeof *answer) : NULL;
    CURL* handle = answer ? tvl_session(url, user, password, 0, TVL_COMMANDS_ONLY, record) : NULL;
    if (handle) {
        answer->question = TVL_ASK_LSTAT;
        ask(handle, command, answer, record, result);
        static const char status[] = "status ";
        if (result->code != CURLE_OK) {
            /* as the run ended */
        } else if (!answer->found) {
            result->code = CURLE_WEIRD_SERVER_REPLY;
        } else if (answer->length > sizeof status - 1 &&
                   memcmp(answer->line, status, sizeof status - 1) == 0) {
            /* "status 2" is 8 bytes, longer than the 7-byte prefix; strtol gives 2, which goes
               into reply and becomes CURLE_REMOTE_FILE_NOT_FOUND. Codes other than 2 and 10 become
               CURLE_QUOTE_ERROR. */
            const long code = strtol(answer->line + sizeof status - 1, NULL, 10);
            result->reply = code;
            result->code = code == TVL_FX_NO_SUCH_FILE || code == TVL_FX_NO_SUCH_PATH
                               ? CURLE_REMOTE_FILE_NOT_FOUND
                               : CURLE_QUOTE_ERROR;
        } else {
            give_line(answer, result);
        }
    }
    free(answer);
    free(command);
}

/* A refused MLST leaves code at CURLE_OK, puts the 4xx or 5xx in reply and gives no line. A flag
   of 1 tells that the server does not offer MLST. */
static void mlst_entry(const char* url, const char* user, const char* password, int tls,
                       const char* argument, TVLCancellation* record, TVLResult* result) {
    char* command = command_text("*MLST ", argument);
    Answer* answer = command ? calloc(1, sizeof *answer) : NULL;
    CURL* handle = answer ? tvl_session(url, user, password, tls, TVL_COMMANDS_ONLY, record) : NULL;
    /* Whether the server offers MLST is asked once per kept session; taking
     * the session first has dropped what a replaced one knew. */
    if (handle && !record->authenticated_mlst) {
        answer->question = TVL_ASK_FEAT;
        ask(handle, "*FEAT", answer, record, result);
        if (result->code == CURLE_OK) {
            /* The run itself succeeded, so a missing or refused FEAT answer counts as not offered
               and is remembered as -1 too. */
            record->authenticated_mlst = answer->offers ? 1 : -1;
            result->flag = !answer->offers;
        }
        /* ask has ended the session, so MLST needs it taken again. */
        handle = result->code == CURLE_OK && answer->offers
                     ? tvl_session(url, user, password, tls, TVL_COMMANDS_ONLY, record)
                     : NULL;
        /* Clears what FEAT left in found, or answer_line would skip the MLST reply. */
        memset(answer, 0, sizeof *answer);
        if (handle)
            *result = tvl_result_preset();
    } else if (handle && record->authenticated_mlst < 0) {
        /* Given back unused, still signed in. */
        result->code = CURLE_OK;
        result->flag = 1;
        tvl_end_session(record, result);
        handle = NULL;
    }
    if (handle) {
        answer->question = TVL_ASK_MLST;
        ask(handle, command, answer, record, result);
        if (result->code != CURLE_OK) {
            /* as the run ended */
        } else if (!answer->found || (answer->found == 250 && answer->lines != 1)) {
            /* A 250 has to bring exactly one entry line: with none there is nothing to give, and
               with two only the first was kept. */
            result->code = CURLE_WEIRD_SERVER_REPLY;
        } else {
            result->reply = answer->found;
            if (answer->found == 250)
                give_line(answer, result);
        }
    }
    free(answer);
    free(command);
}

TVLResult tvl_entry(const char* url, const char* user, const char* password, int tls,
                    const char* argument, TVLCancellation* record) {
    TVLResult result = tvl_result_preset();
    if (!url || !argument || !argument[0] || strpbrk(argument, "\r\n"))
        return result;
    if (strncmp(url, "sftp://", 7) == 0)
        lstat_entry(url, user, password, argument, record, &result);
    else
        mlst_entry(url, user, password, tls, argument, record, &result);
    return result;
}
