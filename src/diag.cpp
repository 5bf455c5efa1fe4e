#include "diag.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

static void write_report(const char *kind, const char *source_path, int source_line,
                         const char *format, va_list args) {
    fflush(stdout);
    fflush(stderr);
    fprintf(stderr, "%s:%d:: %s: ", source_path, source_line, kind);
    vfprintf(stderr, format, args);
    fflush(stderr);
}

void report_diagnostic(const char *kind, const char *source_path, int source_line,
                       const char *format, ...) {
    va_list args;
    va_start(args, format);
    write_report(kind, source_path, source_line, format, args);
    va_end(args);
}

void report_fatal(const char *source_path, int source_line, const char *format, ...) {
    ErrorExitHook::run_all();
    va_list args;
    va_start(args, format);
    write_report("error", source_path, source_line, format, args);
    va_end(args);
    exit_failure();
}

void exit_failure() {
    platform_remove_temps();
    exit(1);
}

// The newest hook. The one piece of process-wide state outside the platform
// layer: an error may be reported from anywhere, and whatever must stop
// before the run ends has to be found from there. Only the main thread
// touches it.
static ErrorExitHook *&newest_hook() {
    static ErrorExitHook *newest = nullptr;
    return newest;
}

ErrorExitHook::ErrorExitHook(Action action, void *context)
    : action(action), context(context), older(newest_hook()) {
    newest_hook() = this;
}

ErrorExitHook::~ErrorExitHook() {
    // Hooks live in nested scopes, so the newest goes first; a hook already
    // run (and removed) by run_all is not in the list any more.
    for (ErrorExitHook **h = &newest_hook(); *h; h = &(*h)->older)
        if (*h == this) {
            *h = older;
            break;
        }
}

void ErrorExitHook::run_all() {
    while (ErrorExitHook *h = newest_hook()) {
        newest_hook() = h->older;
        h->action(h->context);
    }
}
