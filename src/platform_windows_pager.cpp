// The pager of the Windows side of the platform layer: the help text shown
// through the system's "more", found in PATH, fed through a pipe.
#include "platform.h"

#include <windows.h>

#include <string>

#include "platform_windows.h"

static std::wstring environment_variable(const wchar_t *name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return std::wstring();
    std::wstring value((size_t)n, L'\0');
    n = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    return value;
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

// A copy of `handle` that the pager inherits, or the handle itself if it
// cannot be copied (an absent standard handle stays absent).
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

bool platform_show_in_pager(const std::string &text) {
    const std::wstring pager = find_pager();
    if (pager.empty())
        return false;
    // Both ends are created not inheritable and the pager gets an inheritable
    // copy of the reading end only: it sees the end of its input as soon as
    // this process closes the writing end.
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        return false;
    const HANDLE std_out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE std_err = GetStdHandle(STD_ERROR_HANDLE);
    const HANDLE pager_in = inheritable(read_end);
    const HANDLE pager_out = inheritable(std_out);
    const HANDLE pager_err = inheritable(std_err);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = pager_in;
    si.hStdOutput = pager_out;
    si.hStdError = pager_err;
    PROCESS_INFORMATION pi;
    std::wstring command_line = L"more";
    // The program is named in full, so nothing is searched or interpreted.
    const bool started = pager_in != read_end &&
                         CreateProcessW(pager.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &si, &pi) != 0;
    close_copy(pager_in, read_end);
    close_copy(pager_out, std_out);
    close_copy(pager_err, std_err);
    CloseHandle(read_end);
    if (!started) {
        CloseHandle(write_end);
        return false;
    }
    // A pager that has quit makes the write fail; nothing more is sent.
    write_text(write_end, text);
    CloseHandle(write_end);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}
