// The POSIX side of the platform layer: files, temporary files, syncing.
// (platform_posix.cpp has the process: signals, the pager, processors,
// memory, terminals and pipes.)
//
// Calls beyond POSIX are used where the build found them (KORVEX_HAVE_...,
// set by CMakeLists.txt); each has a portable fallback, which is what macOS
// and the BSDs run, and what a build with KORVEX_PORTABLE_FALLBACKS runs on
// Linux.
#include "platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#if defined(KORVEX_HAVE_GETRANDOM) || defined(KORVEX_HAVE_GETENTROPY)
#include <sys/random.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform_posix.h"
#include "platform_stat.h"
#include "platform_temps.h"

// Work on a tracked temporary file (platform_temps.h): the ending signals
// are blocked on this thread meanwhile, so that their handler, which waits
// for such work to end, never waits for the thread it interrupted.
class TempWork {
public:
    TempWork() {
        const sigset_t set = ending_signal_set();
        pthread_sigmask(SIG_BLOCK, &set, &old);
        ok = begin_temp_work();
    }
    ~TempWork() {
        if (ok)
            end_temp_work();
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    TempWork(const TempWork &) = delete;
    TempWork &operator=(const TempWork &) = delete;
    explicit operator bool() const { return ok; }

private:
    sigset_t old;
    bool ok = false;
};

void remove_temp_file(int dir, const char *name) {
    if (dir >= 0)
        unlinkat(dir, name, 0);
    else
        unlink(name);
}

void pause_briefly() {
    const struct timespec pause = {0, 100000};  // 0.1 ms; nanosleep is async-signal-safe
    nanosleep(&pause, nullptr);
}

void close_directory(int dir) { close(dir); }

void end_by_signal(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// Syncing is on unless switched off (KORVEX_SYNC=0, read by the driver).
static std::atomic<bool> syncing{true};

void platform_set_syncing(bool on) { syncing.store(on); }
bool platform_syncing() { return syncing.load(); }

static bool sync_data(int fd) {
    int rc;
    do
        rc = fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Syncs the directory of `path` (the current one for a bare name).
static void sync_directory_of(const char *path) {
    const char *slash = strrchr(path, '/');
    const std::string dir = slash ? std::string(path, (size_t)(slash - path) + 1) : ".";
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

AppendResult platform_append_file(const char *path, const std::string &data) {
    bool created = false;
    const int fd = open_for_append(path, created);
    if (fd < 0)
        return AppendResult::not_opened;
    bool ok = write_entry(fd, data);
    if (ok && syncing.load())
        ok = sync_data(fd);
    if (close(fd) != 0 && errno != EINTR)
        ok = false;
    if (ok && created && syncing.load())
        sync_directory_of(path);
    return ok ? AppendResult::written : AppendResult::not_written;
}

// 64 bits that cannot be foreseen: from the kernel's random source
// (getrandom on Linux, getentropy on macOS and the BSDs), or, on the rare
// system where it has nothing to give yet or none at all, from the clock, the
// process id and a counter, mixed.
static uint64_t random_bits() {
#if defined(KORVEX_HAVE_GETRANDOM)
    uint64_t bits;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == (ssize_t)sizeof bits)
        return bits;
#elif defined(KORVEX_HAVE_GETENTROPY)
    uint64_t bits;
    if (getentropy(&bits, sizeof bits) == 0)
        return bits;
#endif
    static std::atomic<uint64_t> counter{0};
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return mix_bits((uint64_t)now.tv_nsec ^ (uint64_t)now.tv_sec << 30 ^
                        (uint64_t)getpid() << 48 ^ counter.fetch_add(1));
}

FILE *platform_create_temp_beside(const std::string &target, std::string &temp_path) {
    const size_t slash = target.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::string dir = target.substr(0, base);
    // The directory is opened once and the file reached through it, so that
    // only the directory's name and the file's own must fit in a path.
    int dir_fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return nullptr;
    // The final permissions from the start: those of the user's own file
    // that it replaces, or 0666, and either way less what the umask takes
    // away (the creation applies it). Another user's file lends nothing: in
    // a shared folder it could be planted wide open to read the scores.
    struct stat replaced;
    const bool own = fstatat(dir_fd, target.c_str() + base, &replaced, 0) == 0 &&
                     S_ISREG(replaced.st_mode) && replaced.st_uid == geteuid();
    const mode_t mode = own ? replaced.st_mode & 0777 : 0666;
    for (int attempt = 0; attempt < temp_name_attempts; attempt++) {
        // The name is made before the tracked work begins, which allocates
        // nothing (a signal handler may wait for it).
        const std::string name = temp_name(dir, random_bits());
        const char *short_name = name.c_str() + base;
        int fd = -1, error = 0;
        {
            TempWork work;
            if (!work)
                break;
            // Tracked before it exists (a name that is taken already is
            // untracked at once; it was random, so it is nobody's chosen file).
            if (!track_temp(name, dir_fd, base))
                break;
            fd = openat(dir_fd, short_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0) {
                error = errno;
                untrack_temp(name);
            }
        }
        if (fd < 0 && error == EEXIST)
            continue;
        if (fd < 0)
            break;
        FILE *f = fdopen(fd, "w");
        if (!f) {
            close(fd);
            unlinkat(dir_fd, short_name, 0);
            untrack_temp(name);
            break;
        }
        temp_path = name;
        return f;  // the registry holds dir_fd now
    }
    close(dir_fd);
    return nullptr;
}

bool platform_sync_temp(FILE *stream) {
    return fflush(stream) == 0 && !ferror(stream) && sync_data(fileno(stream));
}

// syncfs reports the write errors of every file of its file system only
// from Linux 5.8 on; before, it may return success over a lost write.
bool platform_syncs_together() {
#ifdef KORVEX_HAVE_SYNCFS
    static const bool reliable = [] {
        struct utsname u;
        unsigned major = 0, minor = 0;
        return uname(&u) == 0 && sscanf(u.release, "%u.%u", &major, &minor) == 2 &&
               (major > 5 || (major == 5 && minor >= 8));
    }();
    return reliable;
#else
    return false;
#endif
}

static void forget_directories_on(dev_t device);

size_t platform_sync_together(const std::string *temps, size_t count) {
    size_t failed = count;
#ifdef KORVEX_HAVE_SYNCFS
    // Each file by its directory (open since before the file was created)
    // and its name there; grouped by file system.
    struct Place {
        int dir;
        const char *name;
        dev_t device;
    };
    std::vector<Place> places(count);
    std::vector<dev_t> devices;
    std::vector<int> anchors;  // the first directory of each file system
    for (size_t i = 0; i < count; i++) {
        struct stat st;
        Place &p = places[i];
        if (!tracked_temp_place(temps[i], p.dir, p.name) || p.dir < 0 || fstat(p.dir, &st) != 0) {
            p.dir = -1;
            failed = std::min(failed, i);
            continue;
        }
        p.device = st.st_dev;
        if (std::find(devices.begin(), devices.end(), p.device) == devices.end()) {
            devices.push_back(p.device);
            anchors.push_back(p.dir);
        }
    }
    // syncfs reports the errors of the file system since its descriptor was
    // opened: the first directory was opened before any file of the batch
    // on it was written. It writes out everything the file system holds,
    // other programs' data too: a file alone on its file system is synced on
    // its own instead.
    for (size_t d = 0; d < devices.size(); d++) {
        const size_t files_on_it = (size_t)std::count_if(
            places.begin(), places.end(),
            [&](const Place &p) { return p.dir >= 0 && p.device == devices[d]; });
        int rc = -1;
        if (files_on_it > 1) {
            do
                rc = syncfs(anchors[d]);
            while (rc != 0 && errno == EINTR);
        }
        if (rc == 0) {
            forget_directories_on(devices[d]);
            continue;
        }
        // Some file of the file system lost a write, perhaps none of these
        // (or the file is alone): each of them tells its own (a new
        // descriptor is told of an error nobody was told of yet).
        for (size_t i = 0; i < count; i++) {
            const Place &p = places[i];
            if (p.dir < 0 || p.device != devices[d])
                continue;
            const int fd = openat(p.dir, p.name, O_RDONLY | O_CLOEXEC);
            if (fd < 0 || !sync_data(fd))
                failed = std::min(failed, i);
            if (fd >= 0)
                close(fd);
        }
    }
#else
    (void)temps;
    (void)forget_directories_on;
#endif
    return failed;
}

void platform_start_writeback(FILE *stream, uint64_t offset, uint64_t length) {
#ifdef KORVEX_HAVE_SYNC_FILE_RANGE
    sync_file_range(fileno(stream), (off64_t)offset, (off64_t)length, SYNC_FILE_RANGE_WRITE);
#else
    (void)stream;
    (void)offset;
    (void)length;
#endif
}

int platform_hold_file(const char *path) {
#ifdef KORVEX_HAVE_O_PATH
    return open(path, O_PATH | O_CLOEXEC);
#else
    // Without O_PATH a file is held by opening it for reading: never waiting
    // (a FIFO), never taking a terminal, and kept only when it is a regular
    // file. A file korvex may not read is not held.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
#endif
}

void platform_let_go(int held) {
    if (held >= 0)
        close(held);
}

// Directories that files were renamed into, to be synced once when the run
// ends: each open, at most once (by identity). Any thread may add one.
static std::mutex renamed_into_mutex;
static std::vector<int> renamed_into;
static std::vector<std::pair<dev_t, ino_t>> renamed_into_ids;
static constexpr size_t MAX_DIRECTORIES_HELD = 64;  // beyond: synced at once

// Takes `dir` (an open directory) as one to sync, or closes it.
static void note_renamed_into(int dir) {
    struct stat st;
    if (!syncing.load() || fstat(dir, &st) != 0) {
        close(dir);
        return;
    }
    std::lock_guard<std::mutex> lock(renamed_into_mutex);
    for (const auto &id : renamed_into_ids)
        if (id.first == st.st_dev && id.second == st.st_ino) {
            close(dir);
            return;
        }
    if (renamed_into.size() >= MAX_DIRECTORIES_HELD) {
        for (int held : renamed_into) {
            fsync(held);
            close(held);
        }
        renamed_into.clear();
        renamed_into_ids.clear();
    }
    renamed_into.push_back(dir);
    renamed_into_ids.emplace_back(st.st_dev, st.st_ino);
}

// The directories noted on `device` need no sync any more: a sync of the
// whole file system has put their renames on the disk.
static void forget_directories_on(dev_t device) {
    std::lock_guard<std::mutex> lock(renamed_into_mutex);
    size_t kept = 0;
    for (size_t i = 0; i < renamed_into.size(); i++) {
        if (renamed_into_ids[i].first == device) {
            close(renamed_into[i]);
            continue;
        }
        renamed_into[kept] = renamed_into[i];
        renamed_into_ids[kept++] = renamed_into_ids[i];
    }
    renamed_into.resize(kept);
    renamed_into_ids.resize(kept);
}

void platform_sync_directories() {
    std::lock_guard<std::mutex> lock(renamed_into_mutex);
    for (int held : renamed_into) {
        fsync(held);
        close(held);
    }
    renamed_into.clear();
    renamed_into_ids.clear();
}

bool platform_replace_file(const std::string &temp_path, const std::string &target) {
    int dir = -1;
    const char *name = nullptr;
    {
        TempWork work;
        if (!work || !tracked_temp_place(temp_path, dir, name))
            return false;
        const size_t slash = target.rfind('/');
        const char *target_name = target.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        if (renameat(dir, name, dir, target_name) != 0)
            return false;
        dir = untrack_temp(temp_path);
    }
    if (dir >= 0)
        note_renamed_into(dir);
    return true;
}

