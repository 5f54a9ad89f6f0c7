#pragma once

// The fatal-signal handler: it leaves one report file, and beside it a file of
// raw frame addresses and the process's memory map, when the process receives
// SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV or SIGTRAP. Everything it writes is
// prepared here while the process is healthy; in signal context it only copies
// bounded bytes and makes async-signal-safe calls.

#ifdef __cplusplus
extern "C" {
#endif

// Installs the handler once per process over every signal whose disposition is
// the default, with the report file's path (1 to 1023 bytes) and its first
// lines (0 to 639 bytes, without a trailing line feed). The frames file has
// the report's name with ".frames" in place of ".report". Returns the number
// of signals it was installed for; 0 for a refused call (a bound, an empty
// path, or a second start) or when none could be.
int halvex_crash_start(const char* report_path, const char* report_header);

// The text a later report names on its "Last app action: " line; null clears
// it. The text is read in place by the handler, so it must have static
// storage. Any thread.
void halvex_crash_last_action(const char* action);

#ifdef __cplusplus
}
#endif
