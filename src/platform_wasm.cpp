// The WebAssembly side of the platform layer: korvex in a Web Worker of the
// web page (web/), built with emscripten.
//
// The page gives each run a file system of its own, made for that run and
// dropped after it: the coefficient and data files are the browser's File
// objects, read piece by piece (WORKERFS, read-only), reached through links
// in an in-memory directory where the score files (and the run-log entry,
// which nobody sees) are written; the page hands the score files over as
// downloads. There is one thread, no signal, no pager and no disk to sync
// to, so those parts of the interface do nothing or say so; the rest maps
// onto emscripten's POSIX layer.
#include "platform.h"

#include <emscripten/heap.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>

#include "platform_stat.h"
#include "platform_temps.h"

void remove_temp_file(int dir, const char *name) {
    if (dir >= 0)
        unlinkat(dir, name, 0);
    else
        unlink(name);
}

// Nothing runs beside the one thread, so nobody is ever waited for.
void pause_briefly() {}
// No signal reaches the page's program: nothing to end by.
void end_by_signal(int) {}

void close_directory(int dir) {
    if (dir >= 0)
        close(dir);
}

// Files in memory: a sync has nowhere to go, but the setting is kept, as
// the driver sets it and the run log asks.
static bool syncing = true;
void platform_set_syncing(bool on) { syncing = on; }
bool platform_syncing() { return syncing; }

// The standard streams are the page's (the worker's print functions) and
// are always open; no signal ends a run in a browser.
bool platform_init_process() { return true; }

void platform_init_locale() { setlocale(LC_TIME, ""); }

// No pager in a page: the help text is printed as it is.
bool platform_show_in_pager(const std::string &) { return false; }

AppendResult platform_append_file(const char *path, const std::string &data) {
    bool created = false;
    const int fd = open_for_append(path, created);
    if (fd < 0)
        return AppendResult::not_opened;
    const bool ok = write_entry(fd, data);
    return close(fd) == 0 && ok ? AppendResult::written : AppendResult::not_written;
}

// A temporary name need not be unforeseeable in a file system that only
// this run sees; the clock and a counter keep names apart.
static uint64_t random_bits() {
    static uint64_t counter = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return mix_bits((uint64_t)now.tv_nsec ^ (uint64_t)now.tv_sec << 30 ^ counter++);
}

FILE *platform_create_temp_beside(const std::string &target, std::string &temp_path) {
    const size_t slash = target.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string dir = target.substr(0, base);
    for (int attempt = 0; attempt < temp_name_attempts; attempt++) {
        if (!begin_temp_work())
            break;
        const std::string name = temp_name(dir, random_bits());
        if (!track_temp(name, -1, base)) {
            end_temp_work();
            break;
        }
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            const int error = errno;
            untrack_temp(name);
            end_temp_work();
            if (error == EEXIST)
                continue;
            break;
        }
        FILE *f = fdopen(fd, "w");
        if (!f) {
            close(fd);
            unlink(name.c_str());
            untrack_temp(name);
            end_temp_work();
            break;
        }
        end_temp_work();
        temp_path = name;
        return f;
    }
    return nullptr;
}

// A file in memory is as safe as it will ever be once it is flushed: one
// sync is as good as another, so none is made together.
bool platform_sync_temp(FILE *stream) { return fflush(stream) == 0 && !ferror(stream); }
bool platform_syncs_together() { return false; }
size_t platform_sync_together(const std::string *, size_t count) { return count; }

// Memory has no writeback, and no file's storage is worth holding.
void platform_start_writeback(FILE *, uint64_t, uint64_t) {}
int platform_hold_file(const char *) { return -1; }
void platform_let_go(int) {}

uint64_t platform_open_file_limit() { return UINT64_MAX; }

bool platform_replace_file(const std::string &temp_path, const std::string &target) {
    if (!begin_temp_work())
        return false;
    int dir = -1;
    const char *name = nullptr;
    bool ok = tracked_temp_place(temp_path, dir, name) &&
              rename(temp_path.c_str(), target.c_str()) == 0;
    if (ok)
        close_directory(untrack_temp(temp_path));
    end_temp_work();
    return ok;
}

void platform_sync_directories() {}

void platform_remove_file(const char *path) { unlink(path); }

FILE *platform_open_read(const char *path) { return fopen(path, "r"); }

const char platform_path_separators[] = "/";

// One thread: the page's worker is the whole program.
unsigned platform_processor_count() { return 1; }
void platform_prepare_threads() {}

// What the WebAssembly memory may still grow by, which bounds the blocks in
// flight as an address-space limit does.
uint64_t platform_address_space_left() {
    const uint64_t max = emscripten_get_heap_max();
    const uint64_t used = (uint64_t)(uintptr_t)sbrk(0);
    return max > used ? max - used : 0;
}

// The page draws its own progress from the bytes read; korvex draws none.
bool platform_stderr_is_terminal() { return false; }

long platform_read_arrived(FILE *stream, char *buffer, size_t size) {
    return (long)read(fileno(stream), buffer, size);
}

// Reads never wait here: a File object is all there.
bool platform_input_ready(FILE *) { return true; }
