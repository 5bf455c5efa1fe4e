// The queries of the platform layer that any POSIX file system answers
// through stat alike: the POSIX systems' and emscripten's (the web page's
// WebAssembly program), so platform_posix.cpp and platform_wasm.cpp share
// them.
#include <sys/stat.h>

#include "platform.h"

bool platform_file_identity(const char *path, FileIdentity &id) {
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    id.device = (uint64_t)st.st_dev;
    id.file = (uint64_t)st.st_ino;
    return true;
}

bool platform_is_regular_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_regular_file_size(FILE *stream, uint64_t &size) {
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = (uint64_t)st.st_size;
    return true;
}
