#pragma once

#include <windows.h>

#include <string>

// A DPI-aware top-level window that can host one child view. Subclasses add behaviour through
// HandleMessage, AfterCreate and BeforeDestroy.
class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();

    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden, at `origin` with `size` given in pixels at 96 DPI and scaled to
    // the DPI of the monitor nearest to `origin`. False when the window or AfterCreate failed.
    bool CreateTopLevelWindow(const std::wstring &title, const Point &origin, const Size &size);
    // Runs BeforeDestroy and destroys the window if it still exists.
    void DestroyTopLevelWindow();
    // Makes `child` the view that fills the client area and takes the keyboard focus.
    void AttachChildView(HWND child);
    RECT ClientArea();
    void SetQuitWhenClosed(bool quit_when_closed);
    bool ShowTopLevel();

    HWND GetHandle() const { return window_handle_; }
    HWND GetChildView() const { return child_view_; }

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Number of window objects alive in the process; the window class stays registered while
    // it is above zero.
    static int LiveCount();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    // Runs once the window exists; false fails the creation.
    virtual bool AfterCreate();
    // Runs before the window is destroyed, and again when the object goes.
    virtual void BeforeDestroy();

private:
    bool quit_when_closed_ = false;
    HWND window_handle_ = nullptr;
    HWND child_view_ = nullptr;
};

// Registers the host's window class on first use and unregisters it when the last window
// object is gone.
class WindowClassRegistry {
public:
    static WindowClassRegistry &Instance();

    const wchar_t *GetWindowClass();
    void UnregisterWindowClass();
    bool IsRegistered() const { return registered_; }

    static constexpr const wchar_t *kWindowClassName = L"NESTOVA_HOST_WINDOW";

private:
    WindowClassRegistry() = default;
    bool registered_ = false;
};
