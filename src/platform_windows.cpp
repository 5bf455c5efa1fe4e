// The Windows side of the platform layer (Win32 and the C runtime of
// MinGW-w64).
//
// Narrow strings (arguments, paths) are in the process's ANSI code page, as
// the C runtime hands them to main(); they are widened with that code page
// for every wide Win32 call, so a path means the same file here as it does
// to fopen().
#define _CRT_RAND_S  // rand_s(), the system's random source, from <stdlib.h>
#include <stdlib.h>

#include "platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <string>
#include <vector>

#include "platform_temps.h"
#include "platform_windows.h"

// Ctrl-C, Ctrl-Break, closing the console window, logging off, shutting
// down: the tracked temporary files go, then the next handler (in the end
// the system's) ends the process as it would have. The handler runs in a
// thread of its own while the run goes on; a temporary file still open is
// deleted as soon as the process has ended (it is opened with
// FILE_SHARE_DELETE for this).
static BOOL WINAPI on_console_event(DWORD) {
    remove_temps_for_signal(0);
    return FALSE;
}

// Syncing is on unless switched off (KORVEX_SYNC=0, read by the driver).
static std::atomic<bool> syncing{true};
void platform_set_syncing(bool on) { syncing.store(on); }
bool platform_syncing() { return syncing.load(); }

// Opens the null device on each of the descriptors 0, 1 and 2 that has no
// handle.
static bool open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        const intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != -2)  // -2: no console attached
            continue;
        int null = _open("NUL", _O_RDWR);
        if (null < 0)
            return false;
        if (null != fd) {
            const int rc = _dup2(null, fd);
            _close(null);
            if (rc != 0)
                return false;
        }
    }
    return true;
}

bool platform_init_process() {
    if (!open_closed_standard_descriptors())
        return false;
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // Standard input as a file is read (platform_open_read), but for a
    // console, where text mode gives Ctrl-Z its meaning of the end.
    if (!_isatty(_fileno(stdin)))
        _setmode(_fileno(stdin), _O_BINARY);
    return true;
}

void platform_init_locale() { setlocale(LC_TIME, ""); }

std::wstring widen(const char *text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize((size_t)n - 1);
    return wide;
}

bool is_regular_file(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes `text` with every "\n" made "\r\n" to `handle` with one WriteFile.
bool write_text(HANDLE handle, const std::string &text) {
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    DWORD written = 0;
    return WriteFile(handle, crlf.data(), (DWORD)crlf.size(), &written, nullptr) &&
           written == crlf.size();
}

AppendResult platform_append_file(const char *path, const std::string &data) {
    // With FILE_APPEND_DATA (and no FILE_WRITE_DATA) every write goes to the
    // end of the file as it is at that moment, so entries of concurrent
    // writers do not interleave on Windows. Wine does the same with a seek
    // and a write that another process can come between, so the writers also
    // take turns on a lock of one byte far past any end of file (FILE_READ_DATA
    // lets the handle lock); a write goes ahead without it if locking fails.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link (or junction)
    // itself, not what it points to, and it is then refused like anything
    // else that is not a plain file on a disk.
    HANDLE h = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return AppendResult::not_opened;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(h);
        return AppendResult::not_opened;
    }
    OVERLAPPED turn = {};
    turn.Offset = 0xFFFFFFFEu;
    turn.OffsetHigh = 0x7FFFFFFFu;
    const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
    bool written = write_text(h, data);
    if (written && syncing.load())
        written = FlushFileBuffers(h) != 0;
    if (locked)
        UnlockFileEx(h, 0, 1, 0, &turn);
    CloseHandle(h);
    return written ? AppendResult::written : AppendResult::not_written;
}

bool platform_file_identity(const char *path, FileIdentity &id) {
    // No access rights are needed to read the identity; backup semantics
    // lets directories be opened too.
    HANDLE h = CreateFileW(widen(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok)
        return false;
    id.device = info.dwVolumeSerialNumber;
    id.file = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return true;
}

// 64 bits from the system's random source, or, should it fail, from the
// clock, the process id and a counter, mixed.
static uint64_t random_bits() {
    unsigned int high, low;
    if (rand_s(&high) == 0 && rand_s(&low) == 0)
        return (uint64_t)high << 32 | low;
    static volatile LONG counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return mix_bits((uint64_t)now.QuadPart ^ (uint64_t)GetCurrentProcessId() << 40 ^
                        (uint64_t)InterlockedIncrement(&counter));
}

// The security descriptor holding the access control list of the file at
// `path`, for a new file to be created with; false when it cannot be read
// (the new file then gets the one its directory passes on).
static bool access_control_of(const std::wstring &path, std::vector<char> &descriptor) {
    DWORD needed = 0;
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0)
        return false;
    descriptor.assign(needed, 0);
    return GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed,
                            &needed) != 0;
}

// Work on a tracked temporary file (platform_temps.h). The console event
// handler runs on a thread of its own, which is never inside such work.
class TempWork {
public:
    TempWork() : ok(begin_temp_work()) {}
    ~TempWork() {
        if (ok)
            end_temp_work();
    }
    TempWork(const TempWork &) = delete;
    TempWork &operator=(const TempWork &) = delete;
    explicit operator bool() const { return ok; }

private:
    bool ok;
};

// DeleteFileA takes the name in the ANSI code page, as the runtime gave it:
// no conversion, no allocation (the console event handler calls this).
void remove_temp_file(int, const char *name) { DeleteFileA(name); }
void pause_briefly() { Sleep(1); }
void close_directory(int) {}
// The console event's default handler ends the process.
void end_by_signal(int) {}

FILE *platform_create_temp_beside(const std::string &target, std::string &temp_path) {
    size_t end = target.find_last_of("/\\:");
    const std::string dir = end == std::string::npos ? "" : target.substr(0, end + 1);
    const std::wstring wide_target = widen(target.c_str());
    const bool replaces = is_regular_file(wide_target);
    for (int attempt = 0; attempt < temp_name_attempts; attempt++) {
        TempWork work;
        if (!work)
            return nullptr;
        const std::string name = temp_name(dir, random_bits());
        // Tracked before it exists (a name that is taken already is untracked
        // at once; it was random, so it is nobody's chosen file).
        if (!track_temp(name, -1, 0))
            return nullptr;
        // FILE_SHARE_DELETE: the console event handler may delete it while
        // it is open. A replaced file's access control list is given at the
        // creation, so the file is never more open than it will be.
        std::vector<char> descriptor;
        SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
        if (replaces && access_control_of(wide_target, descriptor))
            security.lpSecurityDescriptor = descriptor.data();
        HANDLE h = CreateFileW(widen(name.c_str()).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            platform_untrack_temp(name);
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return nullptr;
        }
        const int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_TEXT);
        FILE *f = fd < 0 ? nullptr : _fdopen(fd, "w");  // text mode: "\n" is written as "\r\n"
        if (!f) {
            if (fd < 0)
                CloseHandle(h);
            else
                _close(fd);
            DeleteFileA(name.c_str());
            platform_untrack_temp(name);
            return nullptr;
        }
        temp_path = name;
        return f;
    }
    return nullptr;
}

bool platform_sync_temp(FILE *stream) {
    return fflush(stream) == 0 && !ferror(stream) &&
           FlushFileBuffers((HANDLE)_get_osfhandle(_fileno(stream))) != 0;
}

// No sync of a whole volume that an unprivileged process may make: each
// file is synced on its own.
bool platform_syncs_together() { return false; }
size_t platform_sync_together(const std::string *, size_t count) { return count; }

bool platform_may_replace(const char *) { return true; }

bool platform_read_link(const char *, std::string &) { return false; }

bool platform_stream_identity(FILE *stream, FileIdentity &id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle((HANDLE)_get_osfhandle(_fileno(stream)), &info))
        return false;
    id.device = info.dwVolumeSerialNumber;
    id.file = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return true;
}

// NTFS renames without writing data.
void platform_start_writeback(FILE *, uint64_t, uint64_t) {}

// Replacing a file frees the old one's storage cheaply here: nothing held.
int platform_hold_file(const char *) { return -1; }
void platform_let_go(int) {}

uint64_t platform_open_file_limit() { return (uint64_t)_getmaxstdio(); }

// MOVEFILE_WRITE_THROUGH: the rename is on the disk when this returns, so
// there is no directory to sync afterwards.
bool platform_replace_file(const std::string &temp_path, const std::string &target) {
    TempWork work;
    if (!work)
        return false;
    DWORD flags = MOVEFILE_REPLACE_EXISTING;
    if (syncing.load())
        flags |= MOVEFILE_WRITE_THROUGH;
    if (!MoveFileExW(widen(temp_path.c_str()).c_str(), widen(target.c_str()).c_str(), flags))
        return false;
    platform_untrack_temp(temp_path);
    return true;
}

void platform_sync_directories() {}

void platform_remove_file(const char *path) { DeleteFileA(path); }

const char platform_path_separators[] = "/\\";

// Binary: the C runtime's text mode would drop CRs and end the input at a
// Ctrl-Z byte, which compressed and UTF-16 files hold anywhere; the readers
// take CR LF as a line end themselves.
FILE *platform_open_read(const char *path) { return fopen(path, "rb"); }

unsigned platform_processor_count() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
        process_mask != 0)
        return (unsigned)__builtin_popcountll((unsigned long long)process_mask);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? (unsigned)info.dwNumberOfProcessors : 1u;
}

// One process heap for every thread already; std::thread's stacks reserve
// what the program's header asks (the linker's default, 2 MiB) and commit
// little of it.
void platform_prepare_threads() {}

uint64_t platform_address_space_left() { return UINT64_MAX; }

bool platform_stderr_is_terminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool platform_is_regular_file(const char *path, uint64_t *size) {
    struct _stat64 st;
    if (_wstat64(widen(path).c_str(), &st) != 0 || !(st.st_mode & _S_IFREG))
        return false;
    if (size)
        *size = (uint64_t)st.st_size;
    return true;
}

long platform_read_arrived(FILE *stream, char *buffer, size_t size) {
    return _read(_fileno(stream), buffer, (unsigned)std::min<size_t>(size, 1u << 30));
}

// Only a pipe can tell; anything else (a console) counts as not ready, so
// that nothing waits for it while scores are due.
bool platform_input_ready(FILE *stream) {
    const HANDLE h = (HANDLE)_get_osfhandle(_fileno(stream));
    DWORD available = 0;
    if (GetFileType(h) != FILE_TYPE_PIPE)
        return false;
    if (PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr))
        return available > 0;
    return GetLastError() == ERROR_BROKEN_PIPE;  // the writer has gone: its end
}

bool platform_regular_file_size(FILE *stream, uint64_t &size) {
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || !(st.st_mode & _S_IFREG))
        return false;
    size = (uint64_t)st.st_size;
    return true;
}
