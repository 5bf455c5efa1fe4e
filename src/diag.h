// diag: the diagnostic writers and the way a run ends on an error.
//
// Every debug trace, warning and error message of korvex goes through here,
// on standard error, prefixed with the reporting statement's source location
// ("src/coeffs.cpp:42:: error: ", ":: warning: ", ":: debug: "). A warning
// does not end the run and is written in quiet mode too. Standard output is
// flushed first so that progress and diagnostics interleave in the order
// they were produced. Messages carry their own newline; nothing is added.
//
// An error ends the run: FATAL reports and calls exit_failure(), which
// removes the temporary files not yet renamed into place (half-written score
// files, which the platform layer tracks) and exits 1.
#pragma once

#include <cstdarg>

void report_debug(const char *source_path, int source_line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void report_warning(const char *source_path, int source_line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void report_error(const char *source_path, int source_line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Removes the tracked temporary files and ends the process with status 1.
[[noreturn]] void exit_failure();

#define DEBUG_TRACE(...) report_debug(__FILE__, __LINE__, __VA_ARGS__)
#define WARNING(...) report_warning(__FILE__, __LINE__, __VA_ARGS__)
#define FATAL(...)                                        \
    do {                                                 \
        report_error(__FILE__, __LINE__, __VA_ARGS__);   \
        exit_failure();                                  \
    } while (0)

// The error for memory that cannot be had: the size in bytes of the request
// that failed, in full (a size beyond 64 bits is given as the largest one).
#define FATAL_ALLOCATING(bytes) FATAL("allocating %llu bytes\n", (unsigned long long)(bytes))
