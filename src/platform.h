// platform: everything korvex needs from the operating system beyond the
// standard C library. platform_posix.cpp and platform_windows.cpp implement
// it, and platform_wasm.cpp for the web page's WebAssembly program; no other
// file in src/ knows which system it runs on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Called first in main, before anything is opened or written. Any of the
// standard descriptors 0, 1 and 2 that is closed is opened on the null
// device, so that no file the run opens takes its place and no progress
// text lands in it; returns false if that cannot be done. The signals and
// console events that end a run (POSIX: SIGINT, SIGTERM, SIGHUP, SIGPIPE,
// unless ignored when the program started) remove the pending temporary
// files first and then end the process as they would have; from the moment
// one is handled, no temporary file is created or renamed into place any
// more, on any thread. A write beyond the file size limit fails (SIGXFSZ
// ignored) and is reported as a write error.
bool platform_init_process();

// Takes the time category of the locale from the environment; numbers stay
// in the "C" locale.
void platform_init_locale();

// Writes `text` into the standard input of the pager `more`, started from
// PATH without any command processor, and waits for the pager to end. A
// pager that quits before reading everything ends the writing quietly.
// `text` has '\n' line ends, translated as text-mode output translates them.
// Returns false if the pager could not be started (nothing was shown).
bool platform_show_in_pager(const std::string &text);

// Appends `data` to the file at `path` (created if missing) with one write on
// a file opened for appending. The data uses '\n' line ends; text-mode
// translation is applied here. With syncing on (platform_set_syncing), the
// data is on the disk before this returns, and so is the file's name when
// this created the file; a failed sync is a failed write. A symbolic link is never followed and the
// opening never waits: a link (dangling or not), a FIFO or anything else but
// a regular file counts as a file that cannot be opened.
enum class AppendResult {
    not_opened,   // nothing was written
    not_written,  // the write failed or came up short
    written,
};
AppendResult platform_append_file(const char *path, const std::string &data);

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

// Creates a new, empty file beside `target` and opens it for writing in text
// mode. Its name (".korvex-", 16 random hexadecimal digits, ".tmp") cannot
// be foreseen; it is created exclusively, and another name is tried when one
// is taken. It is created with its final permissions, never wider than the
// umask allows: when `target` is a regular file of the user's own, its
// permission bits less what the umask takes away (POSIX) or its access
// control list (Windows); otherwise (no file, or another user's) what the
// umask leaves of 0666. POSIX: it is reached through its directory, opened
// once, so that its full name may be longer than a path the system takes,
// as long as `target`'s is not. Returns nullptr on failure, and once the run
// is ending (a signal); `temp_path` receives the name on success. The file
// is a tracked temporary file (below) until platform_replace_file has
// renamed it.
FILE *platform_create_temp_beside(const std::string &target, std::string &temp_path);

// Closes a temporary file from platform_create_temp_beside, after writing
// out what the stream holds; false if anything written was lost. It does not
// sync: with syncing on, the caller syncs the file first (platform_sync_temp
// or platform_sync_together), so that a rename after it never puts a file in
// place whose data a power loss could still take.
bool platform_close_temp(FILE *stream);

// The data of the open temporary file `stream` (flushed) on the disk before
// this returns (fdatasync; Windows: FlushFileBuffers); false if the sync
// failed, or an earlier write of the file was lost.
bool platform_sync_temp(FILE *stream);

// True where the data of many temporary files can be put on the disk with
// one sync of each file system they are on, a sync that reports every write
// error of its files (Linux 5.8 and later: syncfs). Elsewhere each file is
// synced on its own (platform_sync_temp).
bool platform_syncs_together();

// Where platform_syncs_together: the data of the `count` tracked temporary
// files `temps` (closed, in the order they were created) on the disk. Returns
// the index of the first whose data may be lost (each file is synced on its
// own to tell, when a file system's sync reports an error), or `count`. The
// renames made before it on those file systems are then on the disk too:
// their directories need no sync of their own (platform_sync_directories).
size_t platform_sync_together(const std::string *temps, size_t count);

// False when the file at `path` exists and the system would refuse to
// replace it: another user's file (or link) in a folder where only a file's
// owner may rename over it (POSIX: the sticky bit, as /tmp has), for a user
// who may not override that. Windows: always true.
bool platform_may_replace(const char *path);

// True when `path` is a symbolic link, whose text `target` receives
// (Windows: never; its links are followed as files).
bool platform_read_link(const char *path, std::string &target);

// The identity of the file open as `stream`; false when it cannot be told.
// A temporary file keeps its identity when it is renamed into place.
bool platform_stream_identity(FILE *stream, FileIdentity &id);

// Syncing (the default) makes score files and run-log entries survive a
// power loss (platform_close_temp, platform_append_file,
// platform_sync_directories); off, the system writes them out in its own
// time, which is faster for scratch runs.
void platform_set_syncing(bool on);
bool platform_syncing();

// Starts writing bytes [offset, offset + length) of what `stream` (flushed
// that far) holds to its disk, without waiting for it; length 0: to the end.
// Some file systems (ext4) write a file's data out when it is renamed over
// another file; begun earlier, on any thread, that work is no longer the
// rename's.
void platform_start_writeback(FILE *stream, uint64_t offset = 0, uint64_t length = 0);

// Holds the file at `path` (-1 when there is none or it cannot be held):
// while held, the file's storage stays even when another file is renamed
// over it, and is freed when it is let go. On Linux a rename over an existing
// file frees the old file's storage within the rename unless something still
// holds it; holding lets that work be done by another thread. Where this
// gains nothing, nothing is held.
int platform_hold_file(const char *path);
void platform_let_go(int held);

// The number of files a process may have open at once (its soft limit).
uint64_t platform_open_file_limit();

// Renames `temp_path` over `target` (in the same directory), replacing an
// existing file; on success the temporary file is no longer tracked, and
// with syncing on, its directory is noted for platform_sync_directories.
// Refused (false) once the run is ending.
bool platform_replace_file(const std::string &temp_path, const std::string &target);

// With syncing on: syncs each directory that a file was renamed into since
// the last call, once, so that the renames survive a power loss, and closes
// it. Called after each batch of renames and when the run ends, also on an
// error (the score files already in place stay).
void platform_sync_directories();

// Removes a file; errors are ignored. No allocation, no lock: async-signal-
// safe on POSIX.
void platform_remove_file(const char *path);

// Tracked temporary files: the temporary files of the process that are not
// yet renamed into place, several at once if need be, from any thread
// (platform_temps.cpp). A file is tracked from before it is created, so that
// no moment exists when it is on disk and unknown here. platform_remove_temps
// removes every tracked file; the run calls it when it ends on an error, and
// so do the signals that end it (platform_init_process). It only reads the
// registry and removes files, with no allocation and no lock, so that a
// signal handler may call it as well; it is meant for a process about to
// end (the registry does not use again the places of the files it removed).
// Tracking fails only when too many files are tracked at once
// (PLATFORM_MAX_TEMPS). platform_remove_temps waits for a file being created
// or renamed on another thread (system calls only, never a lock), and
// afterwards none is created or renamed. platform_untrack_temp forgets a
// tracked file without removing it.
constexpr size_t PLATFORM_MAX_TEMPS = 1024;
void platform_untrack_temp(const std::string &path);
void platform_remove_temps();

// Characters that separate the components of a path ("/", and "\\" too on
// Windows).
extern const char platform_path_separators[];

// Opens a file for reading, its bytes as they are (binary mode on Windows:
// the readers take CR LF as a line end; standard input, unless a console,
// is put in binary mode at the start of the process).
FILE *platform_open_read(const char *path);

// The number of processors this process may run on (its affinity), at
// least 1.
unsigned platform_processor_count();

// Called before a process starts threads: every thread then allocates from
// one shared heap, so that the address space a run takes does not grow with
// its threads, and a memory limit means the same with any number of them;
// threads started afterwards get small stacks (THREAD_STACK_BYTES), enough
// for korvex's jobs, which keep their data on the heap.
void platform_prepare_threads();
constexpr uint64_t THREAD_STACK_BYTES = 256u << 10;

// The bytes of address space this process may still take under its limits
// (POSIX: RLIMIT_AS and RLIMIT_DATA, less what it takes now); UINT64_MAX
// where no limit is set or it cannot be told.
uint64_t platform_address_space_left();

// True when standard error is a terminal (a console on Windows).
bool platform_stderr_is_terminal();

// True when `path` names a regular file (following symbolic links): one
// that may be opened and read ahead of its turn, since opening it blocks
// nobody and reading it takes nothing from anyone. `size`, when given,
// receives its size in bytes.
bool platform_is_regular_file(const char *path, uint64_t *size = nullptr);

// Reads what has arrived on `stream` (a pipe, a terminal, a FIFO), at most
// `size` bytes, from its descriptor (nothing may have been read through the
// stream itself), waiting only while nothing has: the count read, 0 at its
// end, -1 on a read error. Text-mode translation as for the stream.
long platform_read_arrived(FILE *stream, char *buffer, size_t size);

// True when a read of `stream` would not wait: input has arrived, or its end
// has. False where that cannot be told (Windows: anything but a pipe).
bool platform_input_ready(FILE *stream);

// The size in bytes of the regular file open as `stream`; false for anything
// else (a pipe, a terminal) or when it cannot be told.
bool platform_regular_file_size(FILE *stream, uint64_t &size);
