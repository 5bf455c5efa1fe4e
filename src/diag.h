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
//
// Output may be held back (hold_output): while a hold is on, the progress
// lines (console, through emit) and the debug traces and warnings are kept
// in memory, in their order, each with its stream, instead of being
// written; take_held_output hands over what was kept so far and
// write_held_output writes it out in that order. The road holds the output
// of a file's turn while the score files before it are still on their way
// to the disk, and lets it out once they are in place, or drops it when one
// of them fails. An error is never held: report_fatal ends any hold before
// it reports (the error-exit hooks let out what must come before the error).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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
// reported. A hook may end the run with an error of its own that comes
// first in the run's order (a score file before the failing data file that
// cannot be put in place): the remaining hooks then run, that error is
// reported, and the one the hook interrupted is not.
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

// Text held back, in order, with the stream each part goes to.
struct HeldOutput {
    std::vector<std::pair<FILE *, std::string>> parts;
    bool empty() const { return parts.empty(); }
};

// Starts or ends holding (ending it drops nothing: what was held stays to be
// taken).
void hold_output(bool on);
bool output_held();
// What was held since the last take.
HeldOutput take_held_output();
// Writes held text out: each part to its stream, standard output flushed
// before a part for standard error, as report_diagnostic does.
void write_held_output(const HeldOutput &held);

// printf to `stream` (standard output or standard error), or held.
void emit(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
// `size` bytes to `stream`, or held.
void emit_bytes(FILE *stream, const char *data, size_t size);

#define DEBUG_TRACE(...) report_diagnostic("debug", __FILE__, __LINE__, __VA_ARGS__)
#define WARNING(...) report_diagnostic("warning", __FILE__, __LINE__, __VA_ARGS__)
#define FATAL(...) report_fatal(__FILE__, __LINE__, __VA_ARGS__)

// The error for memory that cannot be had: the size in bytes of the request
// that failed, in full (a size beyond 64 bits is given as the largest one).
#define FATAL_ALLOCATING(bytes) FATAL("allocating %llu bytes\n", (unsigned long long)(bytes))
