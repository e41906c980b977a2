// A stand-in for the engine's Windows embedder: the same interface, with a view that is a plain
// child window drawing a fixed first frame. It lets the host be built, run and tested without the
// engine itself, and records what the host asked of it.
#define NESTOVA_EMBEDDER_BUILD
#include "embedder/nestova_embedder.h"
#include "embedder/stand_in_controls.h"

#include <shellscalingapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The linker places this symbol at the start of the module that holds this code. Its address is
// therefore the handle of that module, also inside a DLL, where GetModuleHandle(nullptr) would
// give the program's handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

struct NestovaPluginRegistrarState {
    // The engine owns its registrars, so this pointer is good for as long as the registrar exists.
    NestovaEngineState *engine = nullptr;
    std::string name;
};

struct NestovaEngineState {
    std::string description;  // the project as NestovaStandInLastProject reports it
    // Held by pointer so that handles already given out stay valid when the vector grows.
    std::vector<std::unique_ptr<NestovaPluginRegistrarState>> registrars;
    std::string plugins;
    // Null while no callback waits.
    NestovaFrameCallback frame_callback = nullptr;
    void *frame_callback_data = nullptr;
    ~NestovaEngineState();
};

struct NestovaViewState {
    HWND window = nullptr;
    // Not owned; the engine has to outlive the view.
    NestovaEngineState *engine = nullptr;
    // The last frame drawn, owned by the view; null until there is one.
    HBITMAP frame = nullptr;
    int frame_width = 0;
    int frame_height = 0;
    // True while a frame request is in the message queue.
    bool frame_requested = false;
    ~NestovaViewState();
};

struct NestovaViewControllerState {
    // The view goes before the engine it draws for.
    std::unique_ptr<NestovaEngineState> engine;
    // Members are destroyed in reverse order of declaration, so this one must stay below the
    // engine.
    std::unique_ptr<NestovaViewState> view;
};

namespace {

// Messages from WM_APP up are left to applications, so this one meets no system message.
constexpr UINT kFrameRequest = WM_APP + 1;
constexpr wchar_t kViewClass[] = L"NESTOVA_STAND_IN_VIEW";
constexpr COLORREF kBackground = RGB(0x1D, 0x19, 0x28);
constexpr COLORREF kWordmark = RGB(0xFF, 0xFD, 0xFF);

// The initial values are the defaults that NestovaStandInReset returns to.
struct Controls {
    UINT dpi = 0;
    bool early_first_frame = false;
    NestovaStandInControllerOutcome next_outcome = NESTOVA_STAND_IN_CONTROLLER_OK;
    UINT answered_message = 0;
    LRESULT answer = 0;
};

Controls g_controls;
NestovaStandInCounters g_counters{};
std::string g_last_project;
// Not owned; the engine's destructor clears it.
NestovaEngineState *g_newest_engine = nullptr;
// Set once per process; NestovaStandInReset leaves it alone.
bool g_reported = false;

HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

std::string Utf8(const wchar_t *text)
{
    if (!text || !*text)
        return {};
    // With length -1 the size counts the closing null: L"data" gives 5, so the string gets 4
    // characters and the second call's null lands on the string's own terminator. A size of 1 is
    // an empty text, 0 a failure.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(size - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string EnvironmentValue(const char *name)
{
    char buffer[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    // On success n leaves out the closing null; when the buffer is too small, n is the size
    // needed. A value that does not fit is thus treated like one that is not set.
    return n > 0 && n < sizeof(buffer) ? std::string(buffer, n) : std::string();
}

// When asked through the environment, tells a watching process that the host showed its window
// after the first frame, and what the engine was started with.
void ReportFirstFrameShown(const NestovaEngineState &engine)
{
    if (g_reported)
        return;
    g_reported = true;
    const std::string report_path = EnvironmentValue("NESTOVA_STAND_IN_REPORT");
    if (!report_path.empty()) {
        if (FILE *file = std::fopen(report_path.c_str(), "wb")) {
            std::fwrite(engine.description.data(), 1, engine.description.size(), file);
            std::fclose(file);
        }
    }
    // Signalled after the report is closed, so a process woken by the event can read the complete
    // file. OpenEventA opens only an existing event; without one nothing is signalled.
    const std::string event_name = EnvironmentValue("NESTOVA_STAND_IN_EVENT");
    if (!event_name.empty()) {
        if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name.c_str())) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
}

// Draws into a bitmap that WM_PAINT later copies to the window, then runs the waiting frame
// callback.
void DrawFrame(NestovaViewState &view)
{
    RECT client{};
    GetClientRect(view.window, &client);
    // An empty client area still gets a bitmap, of 1 by 1.
    const int width = client.right > 0 ? client.right : 1;
    const int height = client.bottom > 0 ? client.bottom : 1;

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context: a new memory context holds a monochrome bitmap, and a bitmap
    // compatible with that would be monochrome too.
    HBITMAP frame = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(dc, frame);
    RECT area{0, 0, width, height};
    HBRUSH background = CreateSolidBrush(kBackground);
    FillRect(dc, &area, background);
    DeleteObject(background);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kWordmark);
    DrawTextW(dc, L"Nestova", -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The frame must leave this context before WM_PAINT can select it into another or DeleteObject
    // can free it.
    SelectObject(dc, previous);
    DeleteDC(dc);

    if (view.frame)
        DeleteObject(view.frame);
    view.frame = frame;
    view.frame_width = width;
    view.frame_height = height;
    ++g_counters.frames_drawn;
    InvalidateRect(view.window, nullptr, FALSE);

    NestovaEngineState &engine = *view.engine;
    if (engine.frame_callback) {
        // Taken out before the call, so that it runs once and may itself set a callback for the
        // following frame. The report comes after it, because the host shows its window in the
        // callback. The engine must still exist when the callback returns.
        const NestovaFrameCallback callback = engine.frame_callback;
        void *data = engine.frame_callback_data;
        engine.frame_callback = nullptr;
        engine.frame_callback_data = nullptr;
        callback(data);
        ReportFirstFrameShown(engine);
    }
}

// Posts a message instead of drawing, so a host can still set its frame callback after creating
// the controller. Requests made before the message is handled share one frame.
void RequestFrame(NestovaViewState &view)
{
    if (view.frame_requested)
        return;
    view.frame_requested = true;
    PostMessageW(view.window, kFrameRequest, 0, 0);
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The first message to carry the view pointer given to CreateWindowExW; later messages find it
    // in the window's user data.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        auto *view = static_cast<NestovaViewState *>(create->lpCreateParams);
        // Known before CreateWindowEx returns: WM_SIZE during creation already requests a frame.
        view->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto *view = reinterpret_cast<NestovaViewState *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!view)
        return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
    case kFrameRequest:
        // Cleared before drawing, so a request made by the frame callback posts a new message
        // instead of being dropped.
        view->frame_requested = false;
        DrawFrame(*view);
        return 0;
    // The low word of lparam is the width, the high word the height. With a frame of 800 by 600, a
    // change to 1024 by 600 asks for a new one.
    case WM_SIZE:
        // Like the engine: a new size needs a new frame, the same size does not. The first
        // frame is asked for when the view is created.
        if (view->frame && (LOWORD(lparam) != view->frame_width || HIWORD(lparam) != view->frame_height))
            RequestFrame(*view);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background is erased, which avoids a flash before the frame is copied over
        // it.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // Without a frame nothing is copied, but BeginPaint and EndPaint still run: they mark the
        // area as painted, or WM_PAINT would keep coming.
        if (view->frame) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ previous = SelectObject(source, view->frame);
            BITMAP bitmap{};
            GetObjectW(view->frame, sizeof(bitmap), &bitmap);
            BitBlt(dc, 0, 0, bitmap.bmWidth, bitmap.bmHeight, source, 0, 0, SRCCOPY);
            SelectObject(source, previous);
            DeleteDC(source);
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_NCDESTROY:
        // A window can also end with its parent. Clearing both pointers keeps the view's
        // destructor from destroying it again and late messages from reaching the view.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        view->window = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool RegisterViewClass()
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    // Registering the same class name twice fails, so later views reuse the first registration.
    if (GetClassInfoExW(Module(), kViewClass, &existing))
        return true;
    WNDCLASSEXW view_class{};
    view_class.cbSize = sizeof(view_class);
    view_class.lpfnWndProc = ViewProcedure;
    view_class.hInstance = Module();
    view_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    view_class.lpszClassName = kViewClass;
    return RegisterClassExW(&view_class) != 0;
}

} // namespace

NestovaEngineState::~NestovaEngineState()
{
    --g_counters.live_engines;
    // Destroying an older engine leaves the newest one in place; destroying the newest does not
    // bring an older one back.
    if (g_newest_engine == this)
        g_newest_engine = nullptr;
}

NestovaViewState::~NestovaViewState()
{
    // The window goes before the bitmap it paints from.
    if (window)
        DestroyWindow(window);
    if (frame)
        DeleteObject(frame);
}

extern "C" {

// Only records the project: no path is opened, so null comes back only for a null project. The
// caller owns the engine until it hands it to NestovaViewControllerCreate.
NestovaEngine NestovaEngineCreate(const NestovaProject *project)
{
    if (!project)
        return nullptr;
    auto *engine = new NestovaEngineState;
    ++g_counters.live_engines;
    std::string &d = engine->description;
    d += "asset_folder=" + Utf8(project->asset_folder) + "\n";
    d += "icu_data_file=" + Utf8(project->icu_data_file) + "\n";
    d += "app_library=" + Utf8(project->app_library) + "\n";
    d += "entry_point=" + std::string(project->entry_point ? project->entry_point : "") + "\n";
    for (int i = 0; i < project->argument_count; ++i)
        d += "argument=" + std::string(project->arguments[i] ? project->arguments[i] : "") + "\n";
    // A copy, so the text can still be read after the engine is gone.
    g_last_project = d;
    g_newest_engine = engine;
    return engine;
}

NestovaViewController NestovaViewControllerCreate(int width, int height, NestovaEngine engine)
{
    auto *controller = new NestovaViewControllerState;
    // Ownership is taken first, so on each early return below the engine belongs to the
    // controller.
    controller->engine.reset(engine);
    const NestovaStandInControllerOutcome outcome = g_controls.next_outcome;
    // A chosen outcome holds for one creation, then the default returns.
    g_controls.next_outcome = NESTOVA_STAND_IN_CONTROLLER_OK;
    if (!engine || outcome == NESTOVA_STAND_IN_CONTROLLER_NO_ENGINE) {
        controller->engine.reset();
        return controller;
    }
    if (outcome == NESTOVA_STAND_IN_CONTROLLER_NO_VIEW || !RegisterViewClass())
        return controller;

    auto view = std::make_unique<NestovaViewState>();
    view->engine = engine;
    // The view waits under the message-only parent until the host adopts it.
    view->window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                                   nullptr, Module(), view.get());
    if (!view->window)
        return controller;
    g_counters.last_view_width = width;
    g_counters.last_view_height = height;
    // Only the owner changes; the view keeps its address, which the window holds in its user data.
    controller->view = std::move(view);
    if (g_controls.early_first_frame)
        DrawFrame(*controller->view);
    else
        RequestFrame(*controller->view);
    return controller;
}

NestovaEngine NestovaViewControllerGetEngine(NestovaViewController controller)
{
    return controller ? controller->engine.get() : nullptr;
}

NestovaView NestovaViewControllerGetView(NestovaViewController controller)
{
    return controller ? controller->view.get() : nullptr;
}

void NestovaViewControllerForceRedraw(NestovaViewController controller)
{
    if (controller && controller->view && controller->view->window)
        RequestFrame(*controller->view);
}

void NestovaViewControllerDestroy(NestovaViewController controller)
{
    if (!controller)
        return;
    // The view's destructor destroys its window, and the messages this sends still reach the view,
    // so the engine goes after it.
    controller->view.reset();
    controller->engine.reset();
    delete controller;
}

HWND NestovaViewGetWindow(NestovaView view) { return view ? view->window : nullptr; }

BOOL NestovaEngineHandleTopLevelMessage(NestovaEngine engine, HWND, UINT message, WPARAM, LPARAM, LRESULT *result)
{
    // Message 0 stands for no answer, so WM_NULL cannot be answered.
    if (!engine || g_controls.answered_message == 0 || message != g_controls.answered_message)
        return FALSE;
    if (result)
        *result = g_controls.answer;
    return TRUE;
}

void NestovaEngineReloadSystemFonts(NestovaEngine engine)
{
    if (engine)
        ++g_counters.font_reloads;
}

void NestovaEngineSetNextFrameCallback(NestovaEngine engine, NestovaFrameCallback callback, void *user_data)
{
    if (!engine)
        return;
    // Replaces a callback still waiting, and null cancels it. No frame is requested here: the
    // callback waits until something else causes one.
    engine->frame_callback = callback;
    engine->frame_callback_data = user_data;
}

// Each call adds a new registrar, even for a name used before. The engine frees it, not the
// caller.
NestovaPluginRegistrar NestovaEngineGetRegistrar(NestovaEngine engine, const char *plugin_name)
{
    if (!engine || !plugin_name)
        return nullptr;
    auto registrar = std::make_unique<NestovaPluginRegistrarState>();
    registrar->engine = engine;
    registrar->name = plugin_name;
    engine->registrars.push_back(std::move(registrar));
    return engine->registrars.back().get();
}

UINT NestovaGetDpiForMonitor(HMONITOR monitor)
{
    if (g_controls.dpi != 0)
        return g_controls.dpi;
    UINT x = 0;
    UINT y = 0;
    // The horizontal and vertical values are equal for the effective DPI, so one is enough. A null
    // monitor or a failed query falls through to the default of 96.
    if (monitor && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x != 0)
        return x;
    return USER_DEFAULT_SCREEN_DPI;
}

void NestovaResyncOutputStreams(void)
{
    // The stand-in writes nothing of its own; the real engine re-binds its log output here.
    ++g_counters.stream_resyncs;
}

void NestovaPluginRegistrarAddPlugin(NestovaPluginRegistrar registrar, const char *plugin)
{
    if (!registrar || !plugin)
        return;
    registrar->engine->plugins += registrar->name + "=" + plugin + "\n";
}

void NestovaStandInReset(void)
{
    g_controls = Controls{};
    // Engines still alive count themselves down when destroyed. With one alive, a count cleared to
    // 0 would end at -1.
    const int live = g_counters.live_engines;
    g_counters = NestovaStandInCounters{};
    g_counters.live_engines = live;
    g_last_project.clear();
}

void NestovaStandInSetMonitorDpi(UINT dpi) { g_controls.dpi = dpi; }

void NestovaStandInSetEarlyFirstFrame(BOOL early) { g_controls.early_first_frame = early != FALSE; }

void NestovaStandInSetNextControllerOutcome(NestovaStandInControllerOutcome outcome)
{
    g_controls.next_outcome = outcome;
}

void NestovaStandInAnswerMessage(UINT message, LRESULT result)
{
    g_controls.answered_message = message;
    g_controls.answer = result;
}

NestovaStandInCounters NestovaStandInGetCounters(void) { return g_counters; }

// The pointer holds until the next engine is created or the records are reset.
const char *NestovaStandInLastProject(void) { return g_last_project.c_str(); }

// The text belongs to the newest engine, so the pointer holds only until another plugin is added
// or that engine is destroyed.
const char *NestovaStandInRegisteredPlugins(void)
{
    static std::string none;
    return g_newest_engine ? g_newest_engine->plugins.c_str() : none.c_str();
}

} // extern "C"
