// A library preloaded (LD_PRELOAD) into korvex by the end-to-end tests: it
// logs every fsync, fdatasync and rename the program makes, in order, one
// line each, to the file KORVEX_TEST_SYNC_LOG names, and then does the call:
//
//   fsync <path of the descriptor>
//   fdatasync <path of the descriptor>
//   syncfs <path of the descriptor>
//   syncfs-failed <path of the descriptor>  (KORVEX_TEST_SYNCFS_FAILS set:
//                                            it fails with EIO, syncing nothing)
//   rename <old name> <new name>     (renameat: the names as given)
//
// Each line is appended with one write, so the lines of several threads
// never mix.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

void log_line(const std::string &line) {
    const char *path = getenv("KORVEX_TEST_SYNC_LOG");
    if (!path)
        return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
        // nothing to do: the test finds the line missing
    }
    close(fd);
}

std::string path_of(int fd) {
    char link[64], target[8192];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n < 0 ? "?" : std::string(target, (size_t)n);
}

template <class F>
F next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
    log_line("fsync " + path_of(fd));
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    log_line("fdatasync " + path_of(fd));
    return next<int (*)(int)>("fdatasync")(fd);
}

int syncfs(int fd) {
    if (getenv("KORVEX_TEST_SYNCFS_FAILS")) {
        log_line("syncfs-failed " + path_of(fd));
        errno = EIO;
        return -1;
    }
    log_line("syncfs " + path_of(fd));
    return next<int (*)(int)>("syncfs")(fd);
}

int rename(const char *from, const char *to) {
    log_line(std::string("rename ") + from + " " + to);
    return next<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to) {
    log_line(std::string("rename ") + from + " " + to);
    return next<int (*)(int, const char *, int, const char *)>("renameat")(from_dir, from, to_dir,
                                                                         to);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags) {
    log_line(std::string("rename ") + from + " " + to);
    return next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(
        from_dir, from, to_dir, to, flags);
}

}  // extern "C"
