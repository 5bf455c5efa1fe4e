// The queries of the platform layer that any POSIX file system answers
// through stat, lstat and readlink alike: the POSIX systems' and
// emscripten's (the web page's WebAssembly program), so platform_posix.cpp
// and platform_wasm.cpp share them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform.h"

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
