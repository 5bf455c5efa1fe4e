// platform_windows: what the Windows platform files share. Not for use
// outside the platform layer.
#pragma once

#include <windows.h>

#include <string>

// `text` in the process's ANSI code page widened for the wide Win32 calls
// (empty if it cannot be).
std::wstring widen(const char *text);

// The path names a file that is not a directory.
bool is_regular_file(const std::wstring &path);

// Writes `text` with every "\n" made "\r\n" to `handle` with one WriteFile.
bool write_text(HANDLE handle, const std::string &text);
