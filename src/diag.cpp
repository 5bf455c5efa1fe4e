#include "diag.h"

#include <cstdio>
#include <cstdlib>

#include "platform.h"

static void report(const char *word, const char *source_path, int source_line,
                   const char *format, va_list args) {
    fflush(stdout);
    fflush(stderr);
    fprintf(stderr, "%s:%d:: %s: ", source_path, source_line, word);
    vfprintf(stderr, format, args);
    fflush(stderr);
}

void report_debug(const char *source_path, int source_line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report("debug", source_path, source_line, format, args);
    va_end(args);
}

void report_warning(const char *source_path, int source_line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report("warning", source_path, source_line, format, args);
    va_end(args);
}

void report_error(const char *source_path, int source_line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    report("error", source_path, source_line, format, args);
    va_end(args);
}

void exit_failure() {
    platform_remove_temps();
    platform_sync_directories();  // the score files already in place stay
    exit(1);
}
