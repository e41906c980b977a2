// Tests of the Windows host, run under wine with the stand-in engine.
#include <windows.h>

#include <dwmapi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "embedder/stand_in_controls.h"
#include "plugin_registrant.h"
#include "project_settings.h"
#include "system_calls.h"
#include "system_theme.h"
#include "test_harness.h"
#include "utils.h"
#include "view_host_window.h"

// This operator and the next stand outside the unnamed namespace because RECT is a global type:
// argument-dependent lookup then finds them from code in other namespaces.
bool operator==(const RECT &a, const RECT &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Prints the two corners, so the frame expected at 96 DPI reads (10, 10)-(1290, 730).
std::ostream &operator<<(std::ostream &out, const RECT &r)
{
    return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

namespace {

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Puts the stand-in engine and the system-call table back to their defaults around a case.
class Fixture {
public:
    // The member initializer of saved_ runs before this body, so the table is captured before a
    // case can replace entries. Deleting the theme value keeps the result from depending on the
    // theme of the account that runs the tests.
    Fixture()
    {
        NestovaStandInReset();
        SetLightTheme(std::nullopt);
    }
    // A window declared after the fixture is destroyed before it, so the window is torn down while
    // the case's fakes are still in place, and only then are the table and the engine put back.
    ~Fixture()
    {
        System() = saved_;
        NestovaStandInReset();
        SetLightTheme(std::nullopt);
    }

    // Writes the value for a number and deletes it for nullopt. The key is created when it is
    // absent, so the cases also work for a user without any theme settings.
    static void SetLightTheme(std::optional<DWORD> value)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        if (value)
            RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&*value),
                           sizeof(DWORD));
        else
            RegDeleteValueW(key, L"AppsUseLightTheme");
        RegCloseKey(key);
    }

private:
    // A copy, not a reference: System() returns the live table, and a reference to it would follow
    // the case's changes and restore nothing.
    SystemCalls saved_ = System();
};

// Dispatches every queued message; reports whether a quit message came and with which code.
struct PumpResult {
    bool quit = false;
    WPARAM exit_code = 0;
};

// Uses PeekMessageW so that it returns when the queue is empty instead of blocking. The limit of
// 10,000 messages ends the loop even if handling one message keeps posting another.
PumpResult Pump()
{
    PumpResult result;
    MSG message;
    for (int i = 0; i < 10000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        // PeekMessageW reports WM_QUIT like any other message, so it has to be recognised here.
        // Taking it off the queue also keeps it from reaching a later case, and the loop goes on
        // to drain whatever follows.
        if (message.message == WM_QUIT) {
            result.quit = true;
            result.exit_code = message.wParam;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return result;
}

// Makes only the object; the native window comes with Create. Several cases depend on the two
// steps being separate.
std::unique_ptr<ViewHostWindow> MakeWindow() { return std::make_unique<ViewHostWindow>(ProjectSettings(L"data")); }

// Uses the same title, position and size as wWinMain. These are values for 96 DPI, which the
// window scales for its monitor.
bool Create(ViewHostWindow &window)
{
    return window.CreateTopLevelWindow(L"Nestova", Win32Window::Point{10, 10}, Win32Window::Size{1280, 720});
}

// Screen coordinates of the whole window, borders and title bar included.
RECT WindowFrame(HWND window)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    return frame;
}

// A client rectangle starts at (0, 0), so its right and bottom are the width and height.
RECT ClientFrame(HWND window)
{
    RECT frame{};
    GetClientRect(window, &frame);
    return frame;
}

// The child's rectangle in its parent's client coordinates.
RECT ChildFrame(HWND child)
{
    RECT frame = WindowFrame(child);
    // The rectangle is passed as two points, its corners. The null source window stands for the
    // screen, which is the space WindowFrame answers in.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT *>(&frame), 2);
    return frame;
}

// Asks the system instead of WindowClassRegistry, so a case can check that the registry object's
// own answer agrees with the real state.
bool ClassRegistered()
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    return GetClassInfoExW(GetModuleHandleW(nullptr), WindowClassRegistry::kWindowClassName, &info) != FALSE;
}

int HostWindowsOfThisThread()
{
    int count = 0;
    // The callback is a plain function pointer and the lambda may not capture, so the address of
    // the counter travels in the LPARAM. Returning TRUE keeps the enumeration going to the last
    // window.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wcscmp(name, WindowClassRegistry::kWindowClassName) == 0)
                ++*reinterpret_cast<int *>(param);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// --- Text and command line ---------------------------------------------------------------

TEST_CASE(WideToUtf8ConvertsValidTextAndRejectsBrokenSurrogates)
{
    const std::wstring x32767(32767, L'x');
    struct Row {
        const char *what;
        std::wstring text;
        std::string expected;
    };
    // The limit rows count UTF-16 units. With 32,765 letters the pair takes units 32,766 and
    // 32,767 and still fits. With 32,766 letters its second half would be unit 32,768, so the
    // whole pair is dropped and 32,766 letters remain. Some literals are split in two because a
    // hex escape would otherwise swallow a following letter such as 'e' or 'b'.
    const std::vector<Row> rows = {
        {"empty", L"", ""},
        {"ASCII", L"plain", "plain"},
        {"two-byte and three-byte forms", L"Gr\u00FC\u00DFe \u20AC", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
        {"surrogate pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", L"a\xD83D", ""},
        {"lone low surrogate", L"\xDE00" L"b", ""},
        {"pair in the wrong order", L"\xDE00\xD83D", ""},
        {"stops at the first NUL", std::wstring(L"ab\0cd", 5), "ab"},
        {"exactly 32,767 units", x32767, std::string(32767, 'x')},
        {"longer text is cut at 32,767 units", std::wstring(40000, L'x'), std::string(32767, 'x')},
        {"pair that ends at the limit is kept", std::wstring(32765, L'x') + L"\xD83D\xDE00" + L"yy",
         std::string(32765, 'x') + "\xF0\x9F\x98\x80"},
        {"pair that the limit would split is left out whole", std::wstring(32766, L'x') + L"\xD83D\xDE00",
         std::string(32766, 'x')},
    };
    for (const Row &row : rows) {
        std::printf("  %s\n", row.what);
        // Only a pointer is passed, without the length, which is why the row with an embedded NUL
        // yields "ab" although its string holds five units.
        CHECK_EQ(WideToUtf8(row.text.c_str()), row.expected);
    }
    CHECK_EQ(WideToUtf8(nullptr), std::string());
}

// The system-call table holds plain function pointers that cannot carry state, so the fake's text
// is handed over through this global. Set it before the code under test asks for the command line.
const wchar_t *g_command_line = L"";
LPWSTR WINAPI FakeCommandLine() { return const_cast<LPWSTR>(g_command_line); }

TEST_CASE(CommandLineArgumentsDropTheProgramAndKeepOrder)
{
    Fixture fixture;
    System().getCommandLine = FakeCommandLine;
    struct Row {
        const wchar_t *command_line;
        std::vector<std::string> expected;
    };
    // In the first row the quotes join two words into one argument, and the backslash before a
    // quote makes that quote literal, giving x"y. In the third row the backslash in c\d is kept
    // because no quote follows it. A line with only the program name gives an empty list.
    const std::vector<Row> rows = {
        {LR"(nestova.exe "two words" x\"y)", {"two words", "x\"y"}},
        {L"nestova.exe", {}},
        {LR"("C:\Program Files\Nestova\nestova.exe" --open c\d)", {"--open", "c\\d"}},
        {L"nestova.exe caf\u00E9 \xD83D\xDE00", {"caf\xC3\xA9", "\xF0\x9F\x98\x80"}},
        // An argument that is not valid UTF-16 becomes an empty one in its place.
        {L"nestova.exe a\xD800 b", {"", "b"}},
    };
    for (const Row &row : rows) {
        g_command_line = row.command_line;
        CHECK_EQ(CommandLineArgumentsUtf8(), row.expected);
    }
}

// --- Window creation ---------------------------------------------------------------------

TEST_CASE(WindowIsPlacedAndSizedForTheMonitorDpiAndShownAfterTheFirstFrame)
{
    struct Row {
        UINT dpi;
        RECT expected;
    };
    // The factor is dpi / 96. At 120 it is 1.25, so 1280 by 720 becomes 1600 by 900 and the origin
    // 10 becomes 12.5; at 144 it is 1.5, giving 15, 1920 and 1080. The size is added to the origin
    // after it has been cut, hence 12 + 1600.
    const Row rows[] = {
        {96, {10, 10, 10 + 1280, 10 + 720}},
        {120, {12, 12, 12 + 1600, 12 + 900}},  // 12.5 is cut to 12
        {144, {15, 15, 15 + 1920, 15 + 1080}},
    };
    for (const Row &row : rows) {
        std::printf("  %u DPI\n", row.dpi);
        // A new fixture for each row, so the frame counter starts from zero again. The DPI has to
        // be set after it and before the window is created.
        Fixture fixture;
        NestovaStandInSetMonitorDpi(row.dpi);
        auto window = MakeWindow();
        REQUIRE(Create(*window));
        HWND handle = window->GetHandle();
        REQUIRE(handle != nullptr);
        CHECK_EQ(WindowFrame(handle), row.expected);

        // The view is made at the client size and adopted as the child that fills it.
        const RECT client = ClientFrame(handle);
        // This is a copy taken before any message is pumped. The later check for one drawn frame
        // therefore has to fetch the counters again.
        const NestovaStandInCounters counters = NestovaStandInGetCounters();
        CHECK_EQ(counters.last_view_width, client.right);
        CHECK_EQ(counters.last_view_height, client.bottom);
        HWND child = window->GetChildView();
        REQUIRE(child != nullptr);
        CHECK(GetParent(child) == handle);
        CHECK_EQ(ChildFrame(child), client);

        // Creation alone must leave the window hidden. The first frame arrives while messages are
        // pumped, and showing the window depends on it.
        CHECK(!IsWindowVisible(handle));
        CHECK_EQ(counters.frames_drawn, 0);
        Pump();
        CHECK_EQ(NestovaStandInGetCounters().frames_drawn, 1);
        CHECK(IsWindowVisible(handle));
        // Destroys the window while this row's fixture is still alive; the pump then clears the
        // messages left in the thread's queue before the next DPI is tried.
        window.reset();
        Pump();
    }
}

TEST_CASE(ForcedRedrawShowsTheWindowWhenTheFirstFrameCameEarly)
{
    Fixture fixture;
    // Has to come before Create, because the early frame is drawn during creation.
    NestovaStandInSetEarlyFirstFrame(TRUE);
    auto window = MakeWindow();
    REQUIRE(Create(*window));
    // The engine drew before the host could ask to be told.
    CHECK_EQ(NestovaStandInGetCounters().frames_drawn, 1);
    CHECK(!IsWindowVisible(window->GetHandle()));
    Pump();
    // The count going from 1 to 2 shows that another frame was drawn after creation, and it is
    // this one that makes the window visible.
    CHECK_EQ(NestovaStandInGetCounters().frames_drawn, 2);
    CHECK(IsWindowVisible(window->GetHandle()));
}

TEST_CASE(PluginsRegisterInOrderEachThroughItsOwnRegistrar)
{
    Fixture fixture;
    auto window = MakeWindow();
    REQUIRE(Create(*window));
    // Each line pairs the registrar name from the host's table with the name the plugin added
    // through it. Swapped rows change the order of the lines, while a function placed beside the
    // wrong name changes a pair.
    CHECK_EQ(std::string(NestovaStandInRegisteredPlugins()),
             std::string("AudioPlaybackPlugin=audio_playback\n"
                         "ConnectivityPlugin=connectivity\n"
                         "EmojiPickerPlugin=emoji_picker\n"
                         "FileDialogsPlugin=file_dialogs\n"
                         "BackendCorePlugin=backend_core\n"
                         "SecureStoragePlugin=secure_storage\n"
                         "GeolocationPlugin=geolocation\n"
                         "VideoNativeLibrariesPlugin=video_native_libraries\n"
                         "PermissionsPlugin=permissions\n"
                         "UrlLauncherPlugin=url_launcher\n"
                         "VideoOutputPlugin=video_output\n"));
}

// --- Theme -------------------------------------------------------------------------------

struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
};
// The fixture does not clear this list, so a case that uses it has to do so before creating its
// window.
std::vector<AttributeCall> g_attribute_calls;

HRESULT WINAPI RecordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size)
{
    // The value is copied at once because the pointer refers to a local variable of the caller. A
    // size other than that of BOOL is recorded as -1, which matches neither TRUE nor FALSE.
    g_attribute_calls.push_back({window, attribute, size == sizeof(BOOL) ? *static_cast<const BOOL *>(value) : -1, size});
    // Passes the call on, so the window is treated as it would be without the recorder.
    return ::DwmSetWindowAttribute(window, attribute, value, size);
}

TEST_CASE(TitleBarFollowsTheAppThemeInTheRegistry)
{
    struct Row {
        const char *what;
        std::optional<DWORD> light;
        // Empty means that no call at all is expected, which differs from FALSE, a call that asks
        // for a light title bar.
        std::optional<BOOL> dark;
    };
    const Row rows[] = {
        {"dark theme", 0, TRUE},
        {"light theme", 1, FALSE},
        {"any other value counts as light", 2, FALSE},
        {"no choice recorded", std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        std::printf("  %s\n", row.what);
        Fixture fixture;
        g_attribute_calls.clear();
        System().dwmSetWindowAttribute = RecordAttribute;
        // Has to follow the fixture, whose constructor deletes the value, and precede Create,
        // which reads it.
        Fixture::SetLightTheme(row.light);
        auto window = MakeWindow();
        REQUIRE(Create(*window));
        if (row.dark) {
            // Must hold before element 0 is read.
            REQUIRE(g_attribute_calls.size() == 1);
            CHECK(g_attribute_calls[0].window == window->GetHandle());
            CHECK_EQ(g_attribute_calls[0].attribute, DWORD{DWMWA_USE_IMMERSIVE_DARK_MODE});
            CHECK_EQ(g_attribute_calls[0].size, DWORD{sizeof(BOOL)});
            CHECK_EQ(g_attribute_calls[0].value, *row.dark);
        } else {
            CHECK_EQ(g_attribute_calls.size(), size_t{0});
        }
    }
}

TEST_CASE(ThemeIsAppliedAgainWhenTheSystemColoursChange)
{
    Fixture fixture;
    g_attribute_calls.clear();
    System().dwmSetWindowAttribute = RecordAttribute;
    Fixture::SetLightTheme(1);
    auto window = MakeWindow();
    REQUIRE(Create(*window));
    Fixture::SetLightTheme(0);
    // Changing the registry value does not update the window by itself here; the case sends the
    // message that makes it read the value again.
    CHECK_EQ(SendMessageW(window->GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), LRESULT{0});
    // The first call comes from creation with the value 1, so dark is FALSE. The second comes from
    // the message with the value 0, so dark is TRUE.
    REQUIRE(g_attribute_calls.size() == 2);
    CHECK_EQ(g_attribute_calls[0].value, FALSE);
    CHECK_EQ(g_attribute_calls[1].value, TRUE);

    // A value of the wrong type is no choice.
    HKEY key = nullptr;
    REQUIRE(RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS);
    // The size is in bytes and covers the character 0 and its terminator. The fixture deletes the
    // value by name, so it also removes this one of another type.
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"0"), 2 * sizeof(wchar_t));
    RegCloseKey(key);
    SendMessageW(window->GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    // Still two calls: reading a string where a number is required fails, and the title bar is
    // left as it was.
    CHECK_EQ(g_attribute_calls.size(), size_t{2});
}

// --- Messages ----------------------------------------------------------------------------

TEST_CASE(WindowMessagesKeepTheViewInPlaceAndFocused)
{
    Fixture fixture;
    auto window = MakeWindow();
    REQUIRE(Create(*window));
    Pump();
    HWND handle = window->GetHandle();
    HWND child = window->GetChildView();
    REQUIRE(IsWindowVisible(handle));

    std::printf("  resizing\n");
    // SetWindowPos delivers the size message before it returns, so the child can be checked
    // without pumping.
    SetWindowPos(handle, nullptr, 0, 0, 900, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CHECK_EQ(ChildFrame(child), ClientFrame(handle));
    CHECK_EQ(ClientFrame(handle).right, ClientFrame(child).right);

    std::printf("  moving to a monitor of another DPI\n");
    // With WM_DPICHANGED the system suggests a complete window frame. The window has to take
    // exactly this one, position included, and refit the child to it.
    RECT suggested{100, 120, 100 + 1600, 120 + 900};
    // Both halves of the WPARAM carry the new DPI, one for each axis.
    CHECK_EQ(SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested)),
             LRESULT{0});
    CHECK_EQ(WindowFrame(handle), suggested);
    CHECK_EQ(ChildFrame(child), ClientFrame(handle));

    std::printf("  activation\n");
    // Takes the focus away first; otherwise the check after activation could pass on focus the
    // child already had.
    SetFocus(nullptr);
    CHECK(GetFocus() != child);
    CHECK_EQ(SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0), LRESULT{0});
    CHECK(GetFocus() == child);

    std::printf("  font change\n");
    CHECK_EQ(SendMessageW(handle, WM_FONTCHANGE, 0, 0), LRESULT{0});
    CHECK_EQ(NestovaStandInGetCounters().font_reloads, 1);
}

TEST_CASE(MessageTheEngineHandlesNeverReachesTheWindow)
{
    Fixture fixture;
    auto window = MakeWindow();
    REQUIRE(Create(*window));
    Pump();
    HWND handle = window->GetHandle();
    HWND child = window->GetChildView();
    const RECT before = ChildFrame(child);

    NestovaStandInAnswerMessage(WM_SIZE, 42);
    // The result 42 is the engine's answer, so the engine was asked before the window's own
    // handling and that handling was skipped.
    CHECK_EQ(SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(500, 400)), LRESULT{42});
    // The window really does change size here, but the engine answers the size message, so the
    // child must keep its old rectangle.
    SetWindowPos(handle, nullptr, 0, 0, 800, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CHECK_EQ(ChildFrame(child), before);

    NestovaStandInAnswerMessage(WM_FONTCHANGE, 7);
    CHECK_EQ(SendMessageW(handle, WM_FONTCHANGE, 0, 0), LRESULT{7});
    // The engine's answer 7 also has to prevent the font reload that the window would otherwise
    // start.
    CHECK_EQ(NestovaStandInGetCounters().font_reloads, 0);

    // Once the engine lets the messages pass, the window handles them again.
    NestovaStandInAnswerMessage(0, 0);
    // The size differs from the earlier 800 by 500 on purpose: setting the same size again would
    // send no size message, and the child would not be refitted.
    SetWindowPos(handle, nullptr, 0, 0, 820, 520, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CHECK_EQ(ChildFrame(child), ClientFrame(handle));
}

// --- Closing and the window class --------------------------------------------------------

TEST_CASE(ClosingReleasesTheEngineAndQuitsAndTheLastObjectUnregistersTheClass)
{
    Fixture fixture;
    // The class checks below count on no window object being left over from an earlier case.
    REQUIRE(Win32Window::LiveCount() == 0);
    CHECK(!ClassRegistered());

    auto window = MakeWindow();
    CHECK_EQ(Win32Window::LiveCount(), 1);
    REQUIRE(Create(*window));
    CHECK(ClassRegistered());
    CHECK(WindowClassRegistry::Instance().IsRegistered());
    CHECK_EQ(NestovaStandInGetCounters().live_engines, 1);
    window->SetQuitWhenClosed(true);
    Pump();
    // Kept in a variable because GetHandle returns null once the window is closed, and IsWindow
    // needs the old handle.
    HWND handle = window->GetHandle();

    // SendMessageW returns only after the close has been handled, so the destroyed window and the
    // released engine can be checked straight away, before any pumping.
    CHECK_EQ(SendMessageW(handle, WM_CLOSE, 0, 0), LRESULT{0});
    CHECK(!IsWindow(handle));
    CHECK(window->GetHandle() == nullptr);
    CHECK_EQ(NestovaStandInGetCounters().live_engines, 0);
    // The object is still alive, so the class stays.
    CHECK(ClassRegistered());
    // Collects the quit message that SetQuitWhenClosed asked for, which also takes it off the
    // thread's queue.
    const PumpResult pumped = Pump();
    CHECK(pumped.quit);
    CHECK_EQ(pumped.exit_code, WPARAM{0});

    // The class is bound to the lifetime of the objects, not of the native windows: it outlived
    // the closed window and goes with the last object.
    window.reset();
    CHECK_EQ(Win32Window::LiveCount(), 0);
    CHECK(!ClassRegistered());
    CHECK(!WindowClassRegistry::Instance().IsRegistered());
}

TEST_CASE(ClassStaysWhileAnyWindowObjectLivesAndIsRegisteredAgainAfterwards)
{
    Fixture fixture;
    auto first = MakeWindow();
    auto second = MakeWindow();
    REQUIRE(Create(*first));
    REQUIRE(Create(*second));
    CHECK_EQ(Win32Window::LiveCount(), 2);

    // Without the quit flag, closing posts no quit message.
    SendMessageW(first->GetHandle(), WM_CLOSE, 0, 0);
    CHECK(!Pump().quit);

    // The second window is still open, and Windows refuses to unregister a class that has open
    // windows, so the class may go only with the last object.
    first.reset();
    CHECK(ClassRegistered());
    CHECK(IsWindow(second->GetHandle()));
    second.reset();
    CHECK(!ClassRegistered());
    Pump();

    // Shows that unregistering is not final: after the count has dropped to zero, the next window
    // registers the class again.
    auto third = MakeWindow();
    CHECK(Create(*third));
    CHECK(ClassRegistered());
    third.reset();
    CHECK(!ClassRegistered());
    CHECK_EQ(HostWindowsOfThisThread(), 0);
    Pump();
}

// --- The program's entry -----------------------------------------------------------------

struct ConsoleCalls {
    // The first two fields are the answers the fakes give and the other two count calls. The cases
    // fill the struct in this order, so reordering the fields would change their meaning.
    BOOL attach_result = FALSE;
    BOOL debugger = FALSE;
    int attaches = 0;
    int allocations = 0;
} g_console;

BOOL WINAPI FakeAttachConsole(DWORD process)
{
    ++g_console.attaches;
    // Succeeds only for the parent process, so asking for any other process looks like a failed
    // attach.
    return process == ATTACH_PARENT_PROCESS ? g_console.attach_result : FALSE;
}
BOOL WINAPI FakeIsDebuggerPresent() { return g_console.debugger; }
// Counts the request and refuses it, so no real console opens during the tests.
BOOL WINAPI FakeAllocConsole()
{
    ++g_console.allocations;
    return FALSE;
}

TEST_CASE(WinMainReturnsOneWhenTheViewControllerFails)
{
    const NestovaStandInControllerOutcome outcomes[] = {NESTOVA_STAND_IN_CONTROLLER_NO_ENGINE,
                                                        NESTOVA_STAND_IN_CONTROLLER_NO_VIEW};
    for (NestovaStandInControllerOutcome outcome : outcomes) {
        Fixture fixture;
        g_command_line = L"nestova.exe";
        System().getCommandLine = FakeCommandLine;
        System().attachConsole = FakeAttachConsole;
        System().isDebuggerPresent = FakeIsDebuggerPresent;
        System().allocConsole = FakeAllocConsole;
        // Only the attach result is given; the other fields take their defaults, which also sets
        // the counters back to zero for this outcome.
        g_console = ConsoleCalls{TRUE};
        // The failure makes wWinMain return before its message loop. Without it, the call would
        // wait there for a window to be closed.
        NestovaStandInSetNextControllerOutcome(outcome);
        // The expected 1 is EXIT_FAILURE.
        CHECK_EQ(wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<wchar_t *>(L""), SW_SHOWNORMAL), 1);
        // The window made before the failure is gone with its object.
        CHECK_EQ(HostWindowsOfThisThread(), 0);
        CHECK_EQ(Win32Window::LiveCount(), 0);
        CHECK(!ClassRegistered());
        CHECK_EQ(NestovaStandInGetCounters().live_engines, 0);
        Pump();
    }
}

TEST_CASE(WinMainOpensItsOwnConsoleOnlyUnderADebuggerWithoutAParentConsole)
{
    struct Row {
        const char *what;
        BOOL parent_console;
        BOOL debugger;
        int allocations;
    };
    // The debugger is asked about only when attaching fails. The first row therefore expects no
    // allocation although a debugger is present, and only the third meets both conditions.
    const Row rows[] = {
        {"parent console", TRUE, TRUE, 0},
        {"no parent console, no debugger", FALSE, FALSE, 0},
        {"no parent console, debugger", FALSE, TRUE, 1},
    };
    for (const Row &row : rows) {
        std::printf("  %s\n", row.what);
        Fixture fixture;
        g_command_line = L"nestova.exe";
        System().getCommandLine = FakeCommandLine;
        System().attachConsole = FakeAttachConsole;
        System().isDebuggerPresent = FakeIsDebuggerPresent;
        System().allocConsole = FakeAllocConsole;
        g_console = ConsoleCalls{row.parent_console, row.debugger};
        // Used here just to get out of wWinMain early; the console is dealt with before the window
        // is created, so it has been settled by then.
        NestovaStandInSetNextControllerOutcome(NESTOVA_STAND_IN_CONTROLLER_NO_VIEW);
        wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<wchar_t *>(L""), SW_SHOWNORMAL);
        CHECK_EQ(g_console.attaches, 1);
        CHECK_EQ(g_console.allocations, row.allocations);
        // A console that could not be opened leaves the engine's streams alone.
        CHECK_EQ(NestovaStandInGetCounters().stream_resyncs, 0);
        Pump();
    }
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

struct Found {
    DWORD process_id;
    HWND window;
};

HWND HostWindowOf(DWORD process_id)
{
    Found found{process_id, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto *found = reinterpret_cast<Found *>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            // Both tests are needed: the class name alone could match a window of another process
            // running the same host, and the process alone could match a window of another class.
            if (owner == found->process_id && std::wcscmp(name, WindowClassRegistry::kWindowClassName) == 0) {
                found->window = window;
                // Ends the enumeration at the first match. EnumWindows then returns FALSE as well,
                // so its result is not used as a sign of failure.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// Binary mode keeps line endings as they were written, so the comparison is exact. A file that
// cannot be opened gives an empty string, which then fails the comparison with the expected
// report.
std::string ReadFile(const std::string &path)
{
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

TEST_CASE(ProgramRunsUntilItsWindowIsClosedAndExitsWithZero)
{
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id in the file and event names keeps test runs that overlap from disturbing each
    // other.
    const std::string report = std::string(temp) + "nestova-host-tests-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::string event_name = "nestova-host-tests-shown-" + std::to_string(GetCurrentProcessId());
    DeleteFileA(report.c_str());
    // A manual-reset event that starts unsignalled. It is made before the child starts, so the
    // child can find it by name.
    HANDLE shown = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    REQUIRE(shown != nullptr);
    // The child inherits these variables because CreateProcessW gets no environment of its own.
    // They are removed right after the start so that they do not affect later cases in this
    // process.
    SetEnvironmentVariableA("NESTOVA_STAND_IN_REPORT", report.c_str());
    SetEnvironmentVariableA("NESTOVA_STAND_IN_EVENT", event_name.c_str());

    const std::wstring program = ProgramFolder() + L"nestova.exe";
    // CreateProcessW may write to its command-line buffer, so a modifiable string is used. After
    // C++ escaping the text ends in x\"y, which the child reads as x"y.
    std::wstring command_line = L"nestova.exe \"two words\" x\\\"y";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // The child starts in the program's folder because it names its data folder with the relative
    // path "data".
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        ProgramFolder().c_str(), &startup, &process);
    SetEnvironmentVariableA("NESTOVA_STAND_IN_REPORT", nullptr);
    SetEnvironmentVariableA("NESTOVA_STAND_IN_EVENT", nullptr);
    if (!started) {
        CloseHandle(shown);
        REQUIRE(started);
    }

    const HANDLE waits[] = {shown, process.hProcess};
    // Waits for whichever comes first. WAIT_OBJECT_0 means the event was signalled; a child that
    // exits early gives the next value, so the case need not sit through the full 30 seconds.
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 30000);
    CHECK_EQ(woke, WAIT_OBJECT_0);
    if (woke == WAIT_OBJECT_0) {
        HWND window = HostWindowOf(process.dwProcessId);
        CHECK(window != nullptr);
        if (window) {
            CHECK(IsWindowVisible(window));
            CHECK_EQ(WindowFrame(window), (RECT{10, 10, 10 + 1280, 10 + 720}));
            // There is no window manager to close it: send what its close button would.
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }
    // A child that does not end in time is stopped with code 99, so the exit-code check fails
    // instead of the run hanging. Termination is asynchronous, hence the second wait.
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 10000);
    }
    // Starts at a value other than zero, so a failed query cannot pass for a successful exit.
    DWORD exit_code = 12345;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CHECK_EQ(exit_code, DWORD{0});
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(shown);

    // Read only after the child has ended. The paths are the data folder joined with fixed names,
    // the entry point is empty because none was set, and the program's own name is not among the
    // arguments.
    CHECK_EQ(ReadFile(report), std::string("asset_folder=data\\assets\n"
                                           "icu_data_file=data\\icudtl.dat\n"
                                           "app_library=data\\app.so\n"
                                           "entry_point=\n"
                                           "argument=two words\n"
                                           "argument=x\"y\n"));
    DeleteFileA(report.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    // The optional first argument is handed to the harness, or null without one. Any result other
    // than zero becomes exit code 1.
    return harness::RunAll(argc > 1 ? argv[1] : nullptr) == 0 ? 0 : 1;
}
