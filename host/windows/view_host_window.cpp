#include "view_host_window.h"

#include <vector>

#include "plugin_registrant.h"

ViewHostWindow::ViewHostWindow(const ProjectSettings &project) : project_(project) {}

ViewHostWindow::~ViewHostWindow() = default;

ViewHostWindow::ViewControllerPointer ViewHostWindow::CreateViewController(int width, int height) const
{
    std::vector<const char *> arguments;
    for (const std::string &argument : project_.entrypoint_arguments())
        arguments.push_back(argument.c_str());
    NestovaProject project{};
    project.asset_folder = project_.asset_folder().c_str();
    project.icu_data_file = project_.icu_data_file().c_str();
    project.app_library = project_.app_library().c_str();
    project.entry_point = project_.entry_point().empty() ? nullptr : project_.entry_point().c_str();
    project.argument_count = static_cast<int>(arguments.size());
    project.arguments = arguments.data();
    return ViewControllerPointer(NestovaViewControllerCreate(width, height, NestovaEngineCreate(&project)));
}

bool ViewHostWindow::AfterCreate()
{
    if (!Win32Window::AfterCreate())
        return false;

    const RECT frame = ClientArea();
    // The view is made at exactly the client size, so the first frame needs no resize.
    view_controller_ = CreateViewController(frame.right - frame.left, frame.bottom - frame.top);
    NestovaEngine engine = NestovaViewControllerGetEngine(view_controller_.get());
    NestovaView view = NestovaViewControllerGetView(view_controller_.get());
    if (!engine || !view)
        return false;

    RegisterAllPlugins(engine);
    AttachChildView(NestovaViewGetWindow(view));

    // Stay hidden until there is something to show.
    NestovaEngineSetNextFrameCallback(
        engine, [](void *self) { static_cast<ViewHostWindow *>(self)->ShowTopLevel(); }, this);
    // The engine may have drawn its first frame before the callback was set; a forced redraw
    // makes sure a next frame comes.
    NestovaViewControllerForceRedraw(view_controller_.get());
    return true;
}

void ViewHostWindow::BeforeDestroy()
{
    // reset() clears the field before releasing, so nothing reaches a half-released engine.
    view_controller_.reset();
    Win32Window::BeforeDestroy();
}

LRESULT ViewHostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (view_controller_) {
        LRESULT result = 0;
        if (NestovaEngineHandleTopLevelMessage(NestovaViewControllerGetEngine(view_controller_.get()), window,
                                               message, wparam, lparam, &result))
            return result;
    }

    if (message == WM_FONTCHANGE && view_controller_)
        NestovaEngineReloadSystemFonts(NestovaViewControllerGetEngine(view_controller_.get()));

    return Win32Window::HandleMessage(window, message, wparam, lparam);
}
