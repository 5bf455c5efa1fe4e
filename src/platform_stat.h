// platform_stat: what the POSIX platform files and the WebAssembly one share
// beside the queries of platform.h (platform_stat.cpp). Not for use outside
// the platform layer.
#pragma once

#include <string>

// Opens `path` to append a run-log entry: a regular file, created if it is
// not there (`created` says whether it was), never through a symbolic link
// and never waiting for a FIFO's reader. Returns the descriptor, or -1.
int open_for_append(const char *path, bool &created);

// Writes `data` to `fd` in one write (retried only when interrupted before
// it began); a short write is a failure.
bool write_entry(int fd, const std::string &data);
