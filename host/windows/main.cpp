#include <windows.h>

#include <objbase.h>

#include <memory>

#include "project_settings.h"
#include "system_calls.h"
#include "utils.h"
#include "view_host_window.h"

int APIENTRY wWinMain(_In_ HINSTANCE instance, _In_opt_ HINSTANCE previous, _In_ wchar_t *command_line,
                      _In_ int show_command)
{
    // Print to the console that started us; under a debugger without one, open our own.
    if (!System().attachConsole(ATTACH_PARENT_PROCESS) && System().isDebuggerPresent())
        AttachDebugConsole();

    // The engine and the plugins expect a single-threaded apartment (clipboard, dialogs).
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    ProjectSettings project(L"data");
    project.set_entrypoint_arguments(CommandLineArgumentsUtf8());

    auto window = std::make_unique<ViewHostWindow>(project);
    if (!window->CreateTopLevelWindow(L"Nestova", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720})) {
        window.reset();
        return EXIT_FAILURE;
    }
    window->SetQuitWhenClosed(true);

    MSG message;
    // GetMessage returns -1 on failure; that ends the loop too rather than spinning on it.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    ::CoUninitialize();
    window.reset();
    return EXIT_SUCCESS;
}
