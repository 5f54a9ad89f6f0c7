#define _GNU_SOURCE
#include "kit/HalvexCrashHandler.h"

#define UNW_LOCAL_ONLY
#include <errno.h>
#include <fcntl.h>
#include <libunwind.h>
#include <signal.h>
#include <stdatomic.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

enum {
    path_capacity = 1024,
    header_capacity = 640,
    alternate_stack_size = 65536,
    report_capacity = 1024,
    signal_name_limit = 12,
    action_limit = 96,
    frame_limit = 64,
    maps_limit = 256 * 1024,
};

// The handler reads the pointer while any thread may replace it.
_Static_assert(ATOMIC_POINTER_LOCK_FREE == 2, "the last action must be lock-free to read");

static pid_t owner;
static char report_path[path_capacity];
// ".frames" is as long as ".report"; appended to a path without that
// extension it needs eight more bytes.
static char frames_path[path_capacity + 8];
static char report_header[header_capacity];
static struct sigaction default_action;
static _Alignas(16) char alternate_stack[alternate_stack_size];
static _Atomic(const char*) last_action;

static const int fatal_signals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

static const char* signal_name(int signal_number) {
    switch (signal_number) {
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGBUS:
        return "SIGBUS";
    case SIGSEGV:
        return "SIGSEGV";
    default:
        return "unknown";
    }
}

// Copies text up to its NUL or limit bytes; the caller's buffer has room.
static size_t append(char* buffer, size_t used, const char* text, size_t limit) {
    size_t copied = 0;
    while (copied < limit && text[copied] != '\0') {
        buffer[used + copied] = text[copied];
        ++copied;
    }
    return used + copied;
}

static void write_all(int descriptor, const char* bytes, size_t length) {
    size_t written = 0;
    while (written < length) {
        ssize_t result = write(descriptor, bytes + written, length - written);
        if (result > 0)
            written += (size_t)result;
        else if (result == 0 || errno != EINTR)
            return;
    }
}

static int create_exclusive(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

static void write_report(int descriptor, int signal_number) {
    char buffer[report_capacity];
    size_t used = append(buffer, 0, report_header, header_capacity - 1);
    used = append(buffer, used, "\nSignal: ", 9);
    used = append(buffer, used, signal_name(signal_number), signal_name_limit);
    const char* action = atomic_load_explicit(&last_action, memory_order_acquire);
    if (action != NULL) {
        used = append(buffer, used, "\nLast app action: ", 18);
        used = append(buffer, used, action, action_limit);
    }
    used = append(buffer, used, "\nEnd of diagnostic\n", 19);
    write_all(descriptor, buffer, used);
}

// Sixteen lower-case hexadecimal digits and a line feed.
static size_t hex_line(unw_word_t value, char line[17]) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i) {
        line[i] = digits[value & 0xF];
        value >>= 4;
    }
    line[16] = '\n';
    return 17;
}

// The instruction addresses from the interrupted context outwards, an empty
// line, then the memory map that places them in their files. The report is
// already closed, so a fault while unwinding costs only this file.
static void write_frames(void* context) {
    int descriptor = create_exclusive(frames_path);
    if (descriptor < 0)
        return;
    unw_cursor_t cursor;
    if (context != NULL &&
        unw_init_local2(&cursor, (unw_context_t*)context, UNW_INIT_SIGNAL_FRAME) == 0) {
        for (int frame = 0; frame < frame_limit; ++frame) {
            unw_word_t address;
            if (unw_get_reg(&cursor, UNW_REG_IP, &address) != 0)
                break;
            char line[17];
            write_all(descriptor, line, hex_line(address, line));
            if (unw_step(&cursor) <= 0)
                break;
        }
    }
    write_all(descriptor, "\n", 1);
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char chunk[4096];
        size_t copied = 0;
        while (copied < maps_limit) {
            size_t wanted = maps_limit - copied < sizeof chunk ? maps_limit - copied : sizeof chunk;
            ssize_t result = read(maps, chunk, wanted);
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                break;
            write_all(descriptor, chunk, (size_t)result);
            copied += (size_t)result;
        }
        close(maps);
    }
    close(descriptor);
}

static void record_fatal(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    // One-shot: a second delivery of this signal takes the default action.
    sigaction(signal_number, &default_action, NULL);
    if (getpid() == owner) {
        int descriptor = create_exclusive(report_path);
        if (descriptor >= 0) {
            write_report(descriptor, signal_number);
            close(descriptor);
            write_frames(context);
        }
    }
    // A fault returns to its instruction and faults again under the default
    // action; a sent signal would not come back by itself.
    if (info == NULL || signal_number == SIGABRT || signal_number == SIGTRAP || info->si_code <= 0)
        raise(signal_number);
    errno = saved_errno;
}

// Runs once, healthy, what the handler will run, so that lazy binding and
// the unwinder's first-use set-up do not happen in signal context.
static void warm_up(void) {
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) == 0 && unw_init_local2(&cursor, &context, 0) == 0) {
        unw_word_t address;
        for (int frame = 0; frame < frame_limit; ++frame)
            if (unw_get_reg(&cursor, UNW_REG_IP, &address) != 0 || unw_step(&cursor) <= 0)
                break;
    }
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char byte;
        while (read(maps, &byte, 1) < 0 && errno == EINTR)
            continue;
        close(maps);
    }
}

static void prepare_frames_path(size_t length) {
    static const char report_extension[] = ".report";
    const size_t extension_length = sizeof report_extension - 1;
    memcpy(frames_path, report_path, length + 1);
    size_t stem = length;
    if (length >= extension_length &&
        memcmp(report_path + length - extension_length, report_extension, extension_length) == 0)
        stem = length - extension_length;
    memcpy(frames_path + stem, ".frames", sizeof ".frames");
}

int halvex_crash_start(const char* path, const char* header) {
    if (path == NULL || header == NULL || owner != 0)
        return 0;
    const size_t path_length = strnlen(path, path_capacity);
    const size_t header_length = strnlen(header, header_capacity);
    if (path_length == 0 || path_length >= path_capacity || header_length >= header_capacity)
        return 0;
    memcpy(report_path, path, path_length + 1);
    memcpy(report_header, header, header_length + 1);
    prepare_frames_path(path_length);
    owner = getpid();
    memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    warm_up();

    stack_t current;
    if (sigaltstack(NULL, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours = {.ss_sp = alternate_stack, .ss_size = sizeof alternate_stack, .ss_flags = 0};
        sigaltstack(&ours, NULL);
    }

    struct sigaction ours;
    memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = record_fatal;
    sigfillset(&ours.sa_mask);
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    int installed = 0;
    for (size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
        struct sigaction previous;
        if (sigaction(fatal_signals[i], NULL, &previous) != 0)
            continue;
        // Ignored signals stay ignored, and another component's handler (a
        // sanitizer's) stays in place: no runtime of ours has one to chain to.
        if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL)
            continue;
        if (sigaction(fatal_signals[i], &ours, NULL) == 0)
            ++installed;
    }
    return installed;
}

void halvex_crash_last_action(const char* action) {
    atomic_store_explicit(&last_action, action, memory_order_release);
}
