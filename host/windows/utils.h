#pragma once

#include <string>
#include <vector>

// Opens a console of the process's own and points stdout and stderr at it.
void AttachDebugConsole();

// The process's command-line arguments without the program itself, as UTF-8.
std::vector<std::string> CommandLineArgumentsUtf8();

// `text` up to its NUL, at most kMaxWideUnits units, as UTF-8; empty when it is missing or is not
// valid UTF-16.
std::string WideToUtf8(const wchar_t *text);

inline constexpr size_t kMaxWideUnits = 32767;
