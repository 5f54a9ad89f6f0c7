/* Inside the bridge: what the operations share: the preset result, option
 * setters that report refusal, the run itself, and the discarding writer. */
#ifndef TVL_OPERATION_H
#define TVL_OPERATION_H

#include "tvl.h"
#include "tvl_library.h"

#include <stddef.h>

/* All zero, code 2: what a refused or failed set-up returns. */
TVLResult tvl_result_preset(void);

/* Each returns 1 when libcurl took the option. */
int tvl_set_long(CURL* handle, CURLoption option, long value);
int tvl_set_text(CURL* handle, CURLoption option, const char* value);
int tvl_set_pointer(CURL* handle, CURLoption option, void* value);
int tvl_set_offset(CURL* handle, CURLoption option, curl_off_t value);
int tvl_set_writer(CURL* handle, curl_write_callback writer, void* context);
int tvl_set_reader(CURL* handle, curl_read_callback reader, void* context);
int tvl_set_progress(CURL* handle, curl_xferinfo_callback progress, void* context);

/* Runs the transfer; code and reply are read whatever the outcome. */
void tvl_perform(CURL* handle, TVLResult* result);

/* size x count, or 0 when it overflows (a data callback then refuses). */
int tvl_byte_count(size_t size, size_t count, size_t* bytes);

/* A writer for operations without a body: accepts and drops what arrives. */
size_t tvl_discard(char* bytes, size_t size, size_t count, void* context);

#endif
