// The POSIX side of the platform layer: the process (signals, the pager,
// processors, memory, terminals and pipes) and files by their names;
// platform_posix_files.cpp has temporary files and syncing.
//
// Calls beyond POSIX are used where the build found them (KORVEX_HAVE_...,
// set by CMakeLists.txt); each has a portable fallback, which is what macOS
// and the BSDs run, and what a build with KORVEX_PORTABLE_FALLBACKS runs on
// Linux.
#include "platform.h"

#include <fcntl.h>
#ifdef KORVEX_HAVE_M_ARENA_MAX
#include <malloc.h>
#endif
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#if defined(KORVEX_HAVE_GETRANDOM) || defined(KORVEX_HAVE_GETENTROPY)
#include <sys/random.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform_posix.h"
#include "platform_temps.h"

extern char **environ;

// The signals that end a run. Each removes the tracked temporary files and
// then ends the process as it would have without the handler: the default
// action is restored and the signal raised again, to be delivered as soon
// as the handler returns (it is blocked while the handler runs).
static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ending_signals)
        sigaddset(&set, sig);
    return set;
}

static void on_ending_signal(int sig) {
    const int saved_errno = errno;
    remove_temps_for_signal(sig);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
    raise(sig);
    errno = saved_errno;
}

// Opens the null device on each closed descriptor of 0, 1 and 2, in that
// order: open() takes the lowest free descriptor, which is then the closed
// one.
static bool open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", O_RDWR);
        if (null != fd) {
            if (null >= 0)
                close(null);
            return false;
        }
    }
    return true;
}

bool platform_init_process() {
    if (!open_closed_standard_descriptors())
        return false;
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : ending_signals)
        sigaddset(&action.sa_mask, sig);  // one handler at a time
    action.sa_flags = SA_RESTART;
    for (int sig : ending_signals) {
        // A signal ignored when the program started (nohup, a background
        // job of a shell without job control) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    return true;
}

void platform_init_locale() { setlocale(LC_TIME, ""); }

// Writes all of `data` to `fd`; stops at the first error.
static void write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= (size_t)n;
    }
}

bool platform_show_in_pager(const std::string &text) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // The pager must not hold the writing end, or it would never see the end
    // of its input; its reading end is made its standard input by dup2,
    // which leaves the copy open across exec.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    // The pager gets back the default action of SIGXFSZ, which this process
    // ignores for itself.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    // `more` is looked up in PATH; no shell is involved.
    char *const pager_argv[] = {const_cast<char *>("more"), nullptr};
    pid_t pager;
    int rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    if (rc == 0)
        rc = posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    if (rc == 0)
        rc = posix_spawnp(&pager, pager_argv[0], &actions, &attributes, pager_argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return false;
    }
    // A pager that quits before it has read everything (the user pressing q)
    // makes the write fail with EPIPE: the rest of the text is dropped
    // quietly instead of this process being killed by SIGPIPE.
    struct sigaction ignore = {}, old;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    write_all(fds[1], text.data(), text.size());
    sigaction(SIGPIPE, &old, nullptr);
    close(fds[1]);
    int status;
    while (waitpid(pager, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

void platform_remove_file(const char *path) { unlink(path); }

FILE *platform_open_read(const char *path) { return fopen(path, "r"); }

const char platform_path_separators[] = "/";

uint64_t platform_open_file_limit() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    return (uint64_t)limit.rlim_cur;
}

unsigned platform_processor_count() {
#ifdef KORVEX_HAVE_SCHED_GETAFFINITY
    // The affinity mask may be larger than cpu_set_t on machines with very
    // many processors: grow it until the kernel takes it.
    for (size_t n = 1024; n <= (size_t)1 << 20; n *= 2) {
        cpu_set_t *set = CPU_ALLOC(n);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(n);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return count > 0 ? (unsigned)count : 1u;
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            break;
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1u;
}

void platform_prepare_threads() {
#ifdef KORVEX_HAVE_M_ARENA_MAX
    // glibc gives each new thread a heap of its own, reserving 64 MiB of
    // address space or more for it.
    mallopt(M_ARENA_MAX, 1);
#endif
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // And a stack as large as the main thread's limit (8 MiB, often): the
    // threads of std::thread take the default set here. (The sanitizers
    // need their larger stacks.)
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES) == 0)
            pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
#endif
}

// Reads the process's size and its data, in bytes, from /proc/self/statm.
static bool process_sizes(uint64_t &size, uint64_t &data) {
    FILE *f = fopen("/proc/self/statm", "re");
    if (!f)
        return false;
    unsigned long long pages[6];
    const bool ok = fscanf(f, "%llu %llu %llu %llu %llu %llu", &pages[0], &pages[1], &pages[2],
                           &pages[3], &pages[4], &pages[5]) == 6;
    fclose(f);
    if (!ok)
        return false;
    const uint64_t page = (uint64_t)sysconf(_SC_PAGESIZE);
    size = pages[0] * page;
    data = pages[5] * page;
    return true;
}

uint64_t platform_address_space_left() {
    struct rlimit as, data;
    const bool as_limited = getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
    const bool data_limited = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
    uint64_t size, used_data;
    if ((!as_limited && !data_limited) || !process_sizes(size, used_data))
        return UINT64_MAX;
    uint64_t left = UINT64_MAX;
    if (as_limited)
        left = (uint64_t)as.rlim_cur > size ? (uint64_t)as.rlim_cur - size : 0;
    if (data_limited)
        left = std::min(left, (uint64_t)data.rlim_cur > used_data
                                  ? (uint64_t)data.rlim_cur - used_data : 0);
    return left;
}

bool platform_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

long platform_read_arrived(FILE *stream, char *buffer, size_t size) {
    ssize_t n;
    do
        n = read(fileno(stream), buffer, size);
    while (n < 0 && errno == EINTR);
    return (long)n;
}

bool platform_input_ready(FILE *stream) {
    struct pollfd p = {fileno(stream), POLLIN, 0};
    int n;
    do
        n = poll(&p, 1, 0);
    while (n < 0 && errno == EINTR);
    return n != 0;  // ready, at its end, or an error that a read reports
}
