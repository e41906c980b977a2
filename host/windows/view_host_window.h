/*
 * Ties the life of an engine and its view to a top-level window. AfterCreate fills
 * view_controller_ once the native window exists, HandleMessage offers messages to the engine
 * first while that pointer is set, and BeforeDestroy releases it, after which messages go to
 * Win32Window alone.
 */
#pragma once

#include <memory>

#include "embedder/nestova_embedder.h"
#include "project_settings.h"
#include "win32_window.h"

// The top-level window that runs the engine and hosts its view.
class ViewHostWindow : public Win32Window {
public:
    explicit ViewHostWindow(const ProjectSettings &project);
    ~ViewHostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool AfterCreate() override;
    void BeforeDestroy() override;

private:
    struct ReleaseViewController {
        void operator()(NestovaViewControllerState *controller) const { NestovaViewControllerDestroy(controller); }
    };
    using ViewControllerPointer = std::unique_ptr<NestovaViewControllerState, ReleaseViewController>;

    ViewControllerPointer CreateViewController(int width, int height) const;

    // A copy, so the window does not depend on the caller's settings object.
    ProjectSettings project_;
    ViewControllerPointer view_controller_;
};
