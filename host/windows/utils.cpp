/*
 * Gives the process a console for its output and turns Windows' UTF-16 text into UTF-8.
 * CommandLineArgumentsUtf8 splits the command line and passes each argument to WideToUtf8, so an
 * argument that is not valid UTF-16 stays in the list as an empty string and the others keep their
 * positions.
 */
#include "utils.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

#include "embedder/nestova_embedder.h"
#include "system_calls.h"

void AttachDebugConsole()
{
    if (!System().allocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    NestovaResyncOutputStreams();
}

std::vector<std::string> CommandLineArgumentsUtf8()
{
    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(System().getCommandLine(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    // The first element is the program itself.
    for (int i = 1; i < count; ++i)
        result.push_back(WideToUtf8(arguments[i]));
    ::LocalFree(arguments);
    return result;
}

std::string WideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    // Looking one unit past the limit tells a text of exactly kMaxWideUnits units from a longer
    // one, without reading on to a distant NUL.
    size_t units = wcsnlen(text, kMaxWideUnits + 1);
    if (units > kMaxWideUnits) {
        units = kMaxWideUnits;
        // Cutting between the halves of a surrogate pair would make the whole text invalid.
        if (IS_HIGH_SURROGATE(text[units - 1]) && IS_LOW_SURROGATE(text[units]))
            --units;
    }
    const int length = static_cast<int>(units);
    // The first call only measures. With an explicit length no NUL is counted, so the string gets
    // exactly the converted bytes; a lone surrogate makes the call return 0.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::string utf8(size, '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr) == 0)
        return {};
    return utf8;
}
