// platform: everything korvex needs from the operating system beyond the
// standard C library. platform_posix.cpp and platform_windows.cpp implement
// it; no other file in src/ knows which system it runs on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Takes the time category of the locale from the environment; numbers stay
// in the "C" locale.
void platform_init_locale();

// Runs `program_path --more -?` with its standard output piped into the
// pager `more`, without any command processor, and waits for both. If the
// program cannot be started, `help_text` goes into the pager instead.
// Returns false if the pager could not be started (nothing was shown).
bool platform_show_help_through_pager(const char *program_path, const std::string &help_text);

// Appends `data` to the file at `path` (created if missing) with one write on
// a file opened for appending. Returns false if the file cannot be opened.
// The data uses '\n' line ends; text-mode translation is applied here.
bool platform_append_file(const char *path, const std::string &data);

// Identity of an existing file (device and inode, or volume and file index).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity &) const = default;
};
bool platform_file_identity(const char *path, FileIdentity &id);
struct FileIdentityHash {
    size_t operator()(const FileIdentity &id) const {
        return (size_t)(id.file * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

// Creates a new, empty file beside `target` with a unique name and opens it
// for writing in text mode. Returns nullptr on failure; `temp_path` receives
// the name on success. The file is a tracked temporary file (below) until
// platform_replace_file has renamed it.
FILE *platform_create_temp_beside(const std::string &target, std::string &temp_path);

// Renames `temp_path` over `target`, replacing an existing file; on success
// the temporary file is no longer tracked.
bool platform_replace_file(const std::string &temp_path, const std::string &target);

// Removes a file; errors are ignored. Async-signal-safe on POSIX.
void platform_remove_file(const char *path);

// Tracked temporary files: the temporary files of the process that are not
// yet renamed into place, several at once if need be (platform_temps.cpp).
// A file is tracked from before it is created, so that no moment exists when
// it is on disk and unknown here. platform_remove_temps removes every tracked
// file; the run calls it when it ends on an error. It only reads the registry
// and removes files, with no allocation and no lock, so that a signal handler
// may call it as well. Tracking fails only when too many files are tracked.
bool platform_track_temp(const std::string &path);
void platform_untrack_temp(const std::string &path);
void platform_remove_temps();

// Characters that separate the components of a path ("/", and "\\" too on
// Windows).
extern const char platform_path_separators[];

// Opens a file for reading in text mode.
FILE *platform_open_read(const char *path);
