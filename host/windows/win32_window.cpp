/*
 * Creates a native window for a Win32Window object, routes its messages back to that object and
 * cleans up at the end. CreateTopLevelWindow passes `this` to CreateWindowExW; WindowProcedure
 * stores it in the window's user data on WM_NCCREATE and from then on hands messages to the
 * virtual HandleMessage. Destruction can start in the program or with a WM_DESTROY from Windows,
 * and both ways meet in DestroyTopLevelWindow. The count of live objects decides when the shared
 * window class is unregistered.
 */
#include "win32_window.h"

#include "embedder/nestova_embedder.h"
#include "resource.h"
#include "system_theme.h"

namespace {

int g_live_windows = 0;

// Drops the fraction: 101 at a scale of 1.25 is 126.25 and gives 126.
int Scale(int source, double scale) { return static_cast<int>(source * scale); }

// Lets Windows scale the title bar and frame with the monitor's DPI. Looked up by name: the
// function exists only on Windows 10 1607 and later.
void EnableFullDpiSupportIfAvailable(HWND window)
{
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void *>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    ::FreeLibrary(user32);
}

} // namespace

WindowClassRegistry &WindowClassRegistry::Instance()
{
    // Never deleted, so a window object that goes during static destruction can still use it.
    static WindowClassRegistry *registry = new WindowClassRegistry;
    return *registry;
}

const wchar_t *WindowClassRegistry::GetWindowClass()
{
    if (!registered_) {
        WNDCLASSW window_class{};
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.cbClsExtra = 0;
        window_class.cbWndExtra = 0;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        window_class.hbrBackground = nullptr;
        window_class.lpszMenuName = nullptr;
        window_class.lpfnWndProc = Win32Window::WindowProcedure;
        window_class.lpszClassName = kWindowClassName;
        ::RegisterClassW(&window_class);
        registered_ = true;
    }
    return kWindowClassName;
}

void WindowClassRegistry::UnregisterWindowClass()
{
    ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
    registered_ = false;
}

Win32Window::Win32Window() { ++g_live_windows; }

Win32Window::~Win32Window()
{
    // Counted down first, because DestroyTopLevelWindow unregisters the class only at zero.
    // Virtual calls made from here reach Win32Window's own BeforeDestroy and HandleMessage, as the
    // subclass part is already gone.
    --g_live_windows;
    DestroyTopLevelWindow();
}

int Win32Window::LiveCount() { return g_live_windows; }

bool Win32Window::CreateTopLevelWindow(const std::wstring &title, const Point &origin, const Size &size)
{
    DestroyTopLevelWindow();

    const wchar_t *window_class = WindowClassRegistry::Instance().GetWindowClass();

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = NestovaGetDpiForMonitor(monitor);
    // 96 DPI is a scale of 1. At 144 DPI the scale is 1.5, so a width of 800 becomes 1200; the
    // origin is scaled the same way.
    const double scale = dpi / 96.0;

    HWND window = ::CreateWindowExW(0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                    Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale),
                                    nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        return false;

    ApplySystemTheme(window);
    return AfterCreate();
}

void Win32Window::DestroyTopLevelWindow()
{
    // Runs twice for a window that still exists: DestroyWindow sends WM_DESTROY before it returns,
    // and HandleMessage answers by calling this method again. An override must therefore bear
    // repeated calls.
    BeforeDestroy();
    if (window_handle_) {
        ::DestroyWindow(window_handle_);
        window_handle_ = nullptr;
    }
    if (g_live_windows == 0)
        WindowClassRegistry::Instance().UnregisterWindowClass();
}

void Win32Window::AttachChildView(HWND child)
{
    child_view_ = child;
    ::SetParent(child, window_handle_);
    const RECT frame = ClientArea();
    ::MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    ::SetFocus(child_view_);
}

RECT Win32Window::ClientArea()
{
    RECT frame{};
    ::GetClientRect(window_handle_, &frame);
    return frame;
}

void Win32Window::SetQuitWhenClosed(bool quit_when_closed) { quit_when_closed_ = quit_when_closed; }

// Returns what ShowWindow does: whether the window was visible before. The first show of a hidden
// window gives false, which does not mean failure.
bool Win32Window::ShowTopLevel() { return ::ShowWindow(window_handle_, SW_SHOWNORMAL) != 0; }

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Windows expects this call while WM_NCCREATE is being handled, not later.
        EnableFullDpiSupportIfAvailable(window);
        // Set here because CreateWindowExW sends further messages, such as WM_CREATE, before it
        // returns, and HandleMessage uses the handle.
        static_cast<Win32Window *>(create->lpCreateParams)->window_handle_ = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet and get
    // the default handling.
    if (auto *self = reinterpret_cast<Win32Window *>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        // The native window is already being destroyed, so the handle is cleared first;
        // DestroyTopLevelWindow then cleans up without a second DestroyWindow.
        window_handle_ = nullptr;
        DestroyTopLevelWindow();
        if (quit_when_closed_)
            ::PostQuitMessage(0);
        return 0;

    case WM_DPICHANGED: {
        // Windows passes a rectangle already scaled for the new DPI. Taking it changes the size,
        // and the WM_SIZE that follows fits the child view.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    case WM_SIZE:
        if (child_view_) {
            const RECT frame = ClientArea();
            ::MoveWindow(child_view_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                         TRUE);
        }
        return 0;

    case WM_ACTIVATE:
        // The default handling would give the keyboard focus to the top-level window instead of
        // the view.
        if (child_view_)
            ::SetFocus(child_view_);
        return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window_handle_);
        return 0;
    }
    return ::DefWindowProcW(window_handle_, message, wparam, lparam);
}

bool Win32Window::AfterCreate() { return true; }

void Win32Window::BeforeDestroy() {}
