// The system calls whose effects the host's tests cannot see or set up under a real desktop:
// the process's command line, its console and the window-manager attributes. The host calls them
// through this table; tests put recording versions in its place.
#pragma once

#include <windows.h>

struct SystemCalls {
    LPWSTR(WINAPI *getCommandLine)();
    BOOL(WINAPI *attachConsole)(DWORD process_id);
    BOOL(WINAPI *isDebuggerPresent)();
    BOOL(WINAPI *allocConsole)();
    HRESULT(WINAPI *dwmSetWindowAttribute)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
};

// The table in use, set to the system's own functions at start.
SystemCalls &System();
