/*
 * Keeps one process-wide, writable table; replacing an entry affects every later caller.
 */
#include "system_calls.h"

#include <dwmapi.h>

SystemCalls &System()
{
    static SystemCalls calls{&::GetCommandLineW, &::AttachConsole, &::IsDebuggerPresent, &::AllocConsole,
                             &::DwmSetWindowAttribute};
    return calls;
}
