// The queries of the platform layer that any POSIX file system answers
// through stat, lstat and readlink alike: the POSIX systems' and
// emscripten's (the web page's WebAssembly program), so platform_posix.cpp
// and platform_wasm.cpp share them; and the opening and the one write of an
// appended entry (platform_stat.h), which both make the same way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform.h"
#include "platform_stat.h"

bool platform_file_identity(const char *path, FileIdentity &id) {
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    id.device = (uint64_t)st.st_dev;
    id.file = (uint64_t)st.st_ino;
    return true;
}

bool platform_may_replace(const char *path) {
    struct stat file, dir;
    if (lstat(path, &file) != 0)
        return true;  // nothing there to replace
    const char *slash = strrchr(path, '/');
    const std::string folder = slash ? std::string(path, (size_t)(slash - path) + 1) : ".";
    const uid_t me = geteuid();
    return stat(folder.c_str(), &dir) != 0 || !(dir.st_mode & S_ISVTX) || me == 0 ||
           file.st_uid == me || dir.st_uid == me;
}

bool platform_read_link(const char *path, std::string &target) {
    for (size_t size = 256; size <= (1u << 20); size *= 4) {
        target.resize(size);
        const ssize_t n = readlink(path, target.data(), size);
        if (n < 0)
            return false;
        if ((size_t)n < size) {
            target.resize((size_t)n);
            return true;
        }
    }
    return false;
}

bool platform_is_regular_file(const char *path, uint64_t *size) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size)
        *size = (uint64_t)st.st_size;
    return true;
}

bool platform_regular_file_size(FILE *stream, uint64_t &size) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = (uint64_t)st.st_size;
    return true;
}

bool platform_stream_identity(FILE *stream, FileIdentity &id) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0)
        return false;
    id.device = (uint64_t)st.st_dev;
    id.file = (uint64_t)st.st_ino;
    return true;
}

int open_for_append(const char *path, bool &created) {
    // O_NOFOLLOW: a symbolic link fails (ELOOP), also one that points
    // nowhere, which O_CREAT would otherwise create. O_NONBLOCK: a FIFO
    // without a reader fails (ENXIO) instead of waiting for one. The file is
    // created exclusively first, to know whether its name is new.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(path, flags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = open(path, flags);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_entry(int fd, const std::string &data) {
    // One write for the whole entry: appends of concurrent writers do not
    // interleave. A short write is not continued, which could put another
    // writer's entry inside this one; it is a failed write.
    ssize_t n;
    do
        n = write(fd, data.data(), data.size());
    while (n < 0 && errno == EINTR);
    return n == (ssize_t)data.size();
}
