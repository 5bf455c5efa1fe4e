#include "diag.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "platform.h"

// The output held back while a hold is on; with the list of error-exit
// hooks, the one piece of process-wide state outside the platform layer
// (only the main thread writes progress and diagnostics).
struct Hold {
    bool on = false;
    HeldOutput output;
};
static Hold &hold() {
    static Hold h;
    return h;
}

void hold_output(bool on) { hold().on = on; }
bool output_held() { return hold().on; }

HeldOutput take_held_output() { return std::exchange(hold().output, HeldOutput()); }

static void keep(FILE *stream, const char *data, size_t size) {
    auto &parts = hold().output.parts;
    if (parts.empty() || parts.back().first != stream)
        parts.emplace_back(stream, std::string());
    parts.back().second.append(data, size);
}

static void keep_formatted(FILE *stream, const char *format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(small, sizeof small, format, args);
    if (n >= 0 && (size_t)n < sizeof small) {
        keep(stream, small, (size_t)n);
    } else if (n > 0) {
        std::string text((size_t)n + 1, '\0');
        vsnprintf(text.data(), text.size(), format, again);
        keep(stream, text.data(), (size_t)n);
    }
    va_end(again);
}

void write_held_output(const HeldOutput &held) {
    for (const auto &[stream, text] : held.parts) {
        if (stream == stderr)
            fflush(stdout);
        fwrite(text.data(), 1, text.size(), stream);
        if (stream == stderr)
            fflush(stderr);
    }
}

void emit(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (hold().on)
        keep_formatted(stream, format, args);
    else
        vfprintf(stream, format, args);
    va_end(args);
}

void emit_bytes(FILE *stream, const char *data, size_t size) {
    if (hold().on)
        keep(stream, data, size);
    else if (size)
        fwrite(data, 1, size, stream);
}

static void write_report(const char *kind, const char *source_path, int source_line,
                         const char *format, va_list args) {
    if (hold().on) {
        char prefix[600];
        const int n = snprintf(prefix, sizeof prefix, "%s:%d:: %s: ", source_path, source_line,
                               kind);
        keep(stderr, prefix, n > 0 ? std::min((size_t)n, sizeof prefix - 1) : 0);
        keep_formatted(stderr, format, args);
        return;
    }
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
    // Whatever is still held belongs after work that never completed.
    hold().on = false;
    va_list args;
    va_start(args, format);
    write_report("error", source_path, source_line, format, args);
    va_end(args);
    exit_failure();
}

void exit_failure() {
    platform_remove_temps();
    platform_sync_directories();  // the score files already in place stay
    exit(1);
}

// The newest hook. Process-wide, as the hold above: an error may be reported
// from anywhere, and whatever must stop before the run ends has to be found
// from there. Only the main thread touches it.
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
