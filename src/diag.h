// diag: the diagnostic writers and the way a run ends on an error.
//
// Every debug trace, warning and error message of korvex goes through here,
// on standard error, prefixed with the reporting statement's source location
// ("src/coeffs.cpp:42:: error: ", ":: warning: ", ":: debug: "). A warning
// does not end the run and is written in quiet mode too. Standard output is
// flushed first so that progress and diagnostics interleave in the order
// they were produced. Messages carry their own newline; nothing is added.
// Which file and line a message names is no promise: it follows the code.
//
// An error ends the run: FATAL first runs the error-exit hooks (what must
// stop before the run ends, such as the worker pool of the data files), then
// reports, removes the temporary files not yet renamed into place
// (half-written score files, which the platform layer tracks) and exits 1.
//
// Every call of these macros stands on one line: compilers differ in which
// line of a call spread over several __LINE__ names (tests/diag_sites_check.sh
// enforces it). A long message is built in a local first.
#pragma once

#include <cstdarg>

// Writes "<source_path>:<source_line>:: <kind>: " and the message, where
// `kind` is "debug" or "warning".
void report_diagnostic(const char *kind, const char *source_path, int source_line,
                       const char *format, ...) __attribute__((format(printf, 4, 5)));

// Runs the error-exit hooks, reports the error, removes the tracked
// temporary files and ends the process with status 1.
[[noreturn]] void report_fatal(const char *source_path, int source_line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Removes the tracked temporary files and ends the process with status 1.
[[noreturn]] void exit_failure();

// Something to be done before an error ends the run, for as long as the
// hook lives: registered by its constructor, removed by its destructor, on
// the main thread. Hooks run newest first, each once, before the error is
// reported; a hook must not report an error itself.
class ErrorExitHook {
public:
    using Action = void (*)(void *context);
    ErrorExitHook(Action action, void *context);
    ~ErrorExitHook();
    ErrorExitHook(const ErrorExitHook &) = delete;
    ErrorExitHook &operator=(const ErrorExitHook &) = delete;

    // Runs and removes every hook, newest first.
    static void run_all();

private:
    Action action;
    void *context;
    ErrorExitHook *older;
};

#define DEBUG_TRACE(...) report_diagnostic("debug", __FILE__, __LINE__, __VA_ARGS__)
#define WARNING(...) report_diagnostic("warning", __FILE__, __LINE__, __VA_ARGS__)
#define FATAL(...) report_fatal(__FILE__, __LINE__, __VA_ARGS__)

// The error for memory that cannot be had: the size in bytes of the request
// that failed, in full (a size beyond 64 bits is given as the largest one).
#define FATAL_ALLOCATING(bytes) FATAL("allocating %llu bytes\n", (unsigned long long)(bytes))
