// The Windows side of the platform layer (Win32 and the C runtime of
// MinGW-w64).
//
// Narrow strings (arguments, paths) are in the process's ANSI code page, as
// the C runtime hands them to main(); they are widened with that code page
// for every wide Win32 call, so a path means the same file here as it does
// to fopen().
#include "platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <string>

void platform_init_locale() { setlocale(LC_TIME, ""); }

static std::wstring widen(const char *text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize((size_t)n - 1);
    return wide;
}

static bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

static bool is_regular_file(const std::wstring &path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

static std::wstring full_path(const std::wstring &path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::wstring();
    std::wstring full((size_t)n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return full;
}

static std::wstring environment_variable(const wchar_t *name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return std::wstring();
    std::wstring value((size_t)n, L'\0');
    n = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    return value;
}

// The program that `name` denotes, found as the command processor finds a
// command: a name with a directory or drive part is taken from there, a bare
// name from the current directory and then from each directory of PATH; a
// name with an extension is tried as it stands, then with ".com" and ".exe"
// added. Returns the full path, or "" if there is no such file.
static std::wstring find_program(const std::wstring &name) {
    if (name.empty())
        return std::wstring();
    size_t base = name.find_last_of(L"/\\:");
    base = base == std::wstring::npos ? 0 : base + 1;
    const bool has_extension = name.find(L'.', base) != std::wstring::npos;
    auto try_in = [&](const std::wstring &dir) -> std::wstring {
        std::wstring stem = dir;
        if (!stem.empty() && !is_separator(stem.back()) && stem.back() != L':')
            stem += L'\\';
        stem += name;
        if (has_extension && is_regular_file(stem))
            return full_path(stem);
        for (const wchar_t *ext : {L".com", L".exe"})
            if (is_regular_file(stem + ext))
                return full_path(stem + ext);
        return std::wstring();
    };
    if (base > 0)
        return try_in(L"");
    std::wstring found = try_in(L"");
    if (!found.empty())
        return found;
    const std::wstring path = environment_variable(L"PATH");
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring dir = path.substr(start, end - start);
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
            dir = dir.substr(1, dir.size() - 2);
        if (!dir.empty()) {
            found = try_in(dir);
            if (!found.empty())
                return found;
        }
        start = end + 1;
    }
    return std::wstring();
}

// The pager, looked up in PATH only (as on POSIX): the current directory,
// which may be any data directory, is not searched.
static std::wstring find_pager() {
    const std::wstring path = environment_variable(L"PATH");
    if (path.empty())
        return std::wstring();
    for (const wchar_t *ext : {L".com", L".exe"}) {
        wchar_t found[MAX_PATH];
        DWORD n = SearchPathW(path.c_str(), L"more", ext, MAX_PATH, found, nullptr);
        if (n > 0 && n < MAX_PATH && is_regular_file(found))
            return found;
    }
    return std::wstring();
}

// A copy of `handle` that child processes inherit, or the handle itself if
// it cannot be copied (an absent standard handle stays absent).
static HANDLE inheritable(HANDLE handle) {
    HANDLE copy;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return handle;
    return copy;
}

static void close_copy(HANDLE copy, HANDLE original) {
    if (copy != original)
        CloseHandle(copy);
}

// Starts `application` with the command line `command_line` and the given
// standard handles. Only inheritable handles pass to the child; the caller
// makes sure that no pipe end the child must not hold is one.
static bool start_process(const std::wstring &application, std::wstring command_line,
                          HANDLE in, HANDLE out, HANDLE err, PROCESS_INFORMATION &pi) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    return CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                          nullptr, nullptr, &si, &pi) != 0;
}

static void wait_and_close(PROCESS_INFORMATION &pi) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

// Writes `text` with every "\n" made "\r\n" to `handle` with one WriteFile.
static bool write_text(HANDLE handle, const std::string &text) {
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

bool platform_show_help_through_pager(const char *program_path, const std::string &help_text) {
    const std::wstring pager = find_pager();
    if (pager.empty())
        return false;
    // Both ends are created not inheritable; each child gets an inheritable
    // copy of its own end only, so that the pager sees the end of its input
    // once the second run has ended.
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        return false;
    const HANDLE std_in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE std_out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE std_err = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE child_in = inheritable(std_in);
    const HANDLE child_out = inheritable(std_out);
    const HANDLE child_err = inheritable(std_err);
    auto close_std_copies = [&] {
        close_copy(child_in, std_in);
        close_copy(child_out, std_out);
        close_copy(child_err, std_err);
    };

    PROCESS_INFORMATION pager_pi;
    HANDLE pager_in = inheritable(read_end);
    const bool pager_started =
        pager_in != read_end && start_process(pager, L"more", pager_in, child_out, child_err, pager_pi);
    close_copy(pager_in, read_end);
    CloseHandle(read_end);
    if (!pager_started) {
        CloseHandle(write_end);
        close_std_copies();
        return false;
    }

    // The second run. Its command line starts with the program path as it
    // was given (the child's argument 0), in double quotes so that the
    // runtime takes it whole; Windows file names cannot hold a double quote.
    // The program itself is named separately, so nothing is searched or
    // interpreted.
    const std::wstring program = find_program(widen(program_path));
    std::wstring argv0 = widen(program_path);
    if (argv0.find(L'"') != std::wstring::npos)
        argv0 = program;
    PROCESS_INFORMATION program_pi;
    HANDLE program_out = inheritable(write_end);
    const bool program_started =
        !program.empty() && program_out != write_end &&
        start_process(program, L"\"" + argv0 + L"\" --more -?", child_in, program_out, child_err,
                      program_pi);
    close_copy(program_out, write_end);
    if (!program_started)
        write_text(write_end, help_text);  // the pager shows the text instead
    CloseHandle(write_end);
    close_std_copies();
    if (program_started)
        wait_and_close(program_pi);
    wait_and_close(pager_pi);
    return true;
}

bool platform_append_file(const char *path, const std::string &data) {
    // With FILE_APPEND_DATA (and no FILE_WRITE_DATA) every write goes to the
    // end of the file as it is at that moment, so entries of concurrent
    // writers do not interleave on Windows. Wine does the same with a seek
    // and a write that another process can come between, so the writers also
    // take turns on a lock of one byte far past any end of file (FILE_READ_DATA
    // lets the handle lock); a write goes ahead without it if locking fails.
    HANDLE h = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    OVERLAPPED turn = {};
    turn.Offset = 0xFFFFFFFEu;
    turn.OffsetHigh = 0x7FFFFFFFu;
    const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
    write_text(h, data);
    if (locked)
        UnlockFileEx(h, 0, 1, 0, &turn);
    CloseHandle(h);
    return true;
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

FILE *platform_create_temp_beside(const std::string &target, std::string &temp_path) {
    static unsigned long counter = 0;
    size_t end = target.find_last_of("/\\:");
    std::string dir = end == std::string::npos ? "" : target.substr(0, end + 1);
    std::string prefix = dir + ".korvex-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < 1000; attempt++) {
        std::string name = prefix + std::to_string(counter++) + ".tmp";
        if (!platform_track_temp(name))
            return nullptr;
        int fd = -1;
        errno_t rc = _wsopen_s(&fd, widen(name.c_str()).c_str(),
                               _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _SH_DENYNO,
                               _S_IREAD | _S_IWRITE);
        if (rc != 0) {
            platform_untrack_temp(name);
            if (rc == EEXIST)
                continue;
            return nullptr;
        }
        FILE *f = _fdopen(fd, "w");  // text mode: "\n" is written as "\r\n"
        if (!f) {
            _close(fd);
            platform_remove_file(name.c_str());
            platform_untrack_temp(name);
            return nullptr;
        }
        temp_path = name;
        return f;
    }
    return nullptr;
}

bool platform_replace_file(const std::string &temp_path, const std::string &target) {
    if (!MoveFileExW(widen(temp_path.c_str()).c_str(), widen(target.c_str()).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
        return false;
    platform_untrack_temp(temp_path);
    return true;
}

void platform_remove_file(const char *path) { DeleteFileW(widen(path).c_str()); }

const char platform_path_separators[] = "/\\";

FILE *platform_open_read(const char *path) { return fopen(path, "r"); }
