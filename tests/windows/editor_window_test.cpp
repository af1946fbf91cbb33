// The plug-in window as a Windows host opens it: through the editor opcodes, into a Win32 window of the host's.
// A screenshot of the host window shows what the user sees (<build>/editor_window_windows.png); the settings
// file in the roaming application-data folder sets the window's size; opening and closing repeatedly while
// audio runs on another thread must neither crash nor leak window or drawing handles.

#include "RgbImage.h"
#include "VstHost.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

using testhost::Effect;

namespace
{

std::string buildDirectory()
{
    const char* dir = std::getenv ("TARVEX_BUILD_DIR");
    const std::string path = dir != nullptr ? dir : ".";
    return (path[0] == '/' ? "Z:" : "") + path; // Unix paths under Wine are on drive Z:
}

std::wstring appDataFolder()
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW (nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring settingsFolder() { return appDataFolder() + L"\\Orvalyn"; }
std::wstring settingsFile() { return settingsFolder() + L"\\TARVEX_settings.json"; }

void removeSettings()
{
    DeleteFileW (settingsFile().c_str());
    RemoveDirectoryW (settingsFolder().c_str());
}

void writeSettings (const std::string& json)
{
    CreateDirectoryW (settingsFolder().c_str(), nullptr);
    std::ofstream (settingsFile().c_str(), std::ios::binary) << json;
}

// Runs the thread's message queue and the plug-in's idle call for a while, as a host's GUI thread does.
void pump (Effect& fx, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

    while (std::chrono::steady_clock::now() < end)
    {
        MSG msg;
        while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&msg);
            DispatchMessageW (&msg);
        }

        fx.dispatch (effEditIdle);
        Sleep (10);
    }
}

struct Size
{
    int width, height;
    bool operator== (const Size& o) const { return width == o.width && height == o.height; }
};

std::ostream& operator<< (std::ostream& s, const Size& size) { return s << size.width << " x " << size.height; }

Size editorRect (Effect& fx)
{
    ERect* rect = nullptr;
    fx.dispatch (effEditGetRect, 0, 0, &rect);
    return rect != nullptr ? Size { rect->right - rect->left, rect->bottom - rect->top } : Size { 0, 0 };
}

Size clientSize (HWND window)
{
    RECT r {};
    GetClientRect (window, &r);
    return { r.right - r.left, r.bottom - r.top };
}

// The host's window, with a client area of the editor's size.
class HostWindow
{
public:
    explicit HostWindow (Size size)
    {
        static const wchar_t* className = [] {
            WNDCLASSW wc {};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW (nullptr);
            wc.hCursor = LoadCursor (nullptr, IDC_ARROW);
            wc.lpszClassName = L"TarvexTestHost";
            RegisterClassW (&wc);
            return L"TarvexTestHost";
        }();

        const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
        RECT r { 0, 0, size.width, size.height };
        AdjustWindowRect (&r, style, FALSE);
        hwnd = CreateWindowW (className, L"TARVEX test host", style, 20, 20, r.right - r.left, r.bottom - r.top,
                              nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
        ShowWindow (hwnd, SW_SHOWNORMAL);
        UpdateWindow (hwnd);
    }

    ~HostWindow() { DestroyWindow (hwnd); }

    HWND hwnd = nullptr;
};

// What the screen shows of the window's client area.
RgbImage capture (HWND window)
{
    RgbImage image;
    const auto size = clientSize (window);
    image.width = size.width;
    image.height = size.height;

    HDC source = GetDC (window);
    HDC memory = CreateCompatibleDC (source);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* old = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, size.width, size.height, source, 0, 0, SRCCOPY);
    GdiFlush();

    image.rgb.resize ((size_t) size.width * (size_t) size.height * 3);
    const auto* bgra = static_cast<const unsigned char*> (bits);
    for (size_t i = 0; i < (size_t) size.width * (size_t) size.height; ++i)
    {
        image.rgb[3 * i + 0] = bgra[4 * i + 2];
        image.rgb[3 * i + 1] = bgra[4 * i + 1];
        image.rgb[3 * i + 2] = bgra[4 * i + 0];
    }

    SelectObject (memory, old);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (window, source);
    return image;
}

size_t distinctColours (const RgbImage& image)
{
    std::set<unsigned> colours;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        colours.insert ((unsigned) image.rgb[i] << 16 | (unsigned) image.rgb[i + 1] << 8 | image.rgb[i + 2]);
    return colours.size();
}

// The visible top-level windows of this thread other than the host's that take the mouse: the plug-in's
// popup menus, without their drop shadows.
std::vector<HWND> popupWindows (HWND host)
{
    struct Search { HWND host; std::vector<HWND> found; } search { host, {} };
    EnumThreadWindows (GetCurrentThreadId(), [] (HWND w, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*> (p);
        if (w != s.host && IsWindowVisible (w) && (GetWindowLongW (w, GWL_EXSTYLE) & WS_EX_TRANSPARENT) == 0)
            s.found.push_back (w);
        return TRUE;
    }, reinterpret_cast<LPARAM> (&search));
    return search.found;
}

// A click as the user makes it, through Windows' input queue: the cursor moves to the point of the window
// and the button goes down and up.
void click (Effect& fx, HWND window, int x, int y)
{
    POINT at { x, y };
    ClientToScreen (window, &at);
    SetCursorPos (at.x, at.y);
    pump (fx, 100);
    INPUT input[2] {};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput (1, &input[0], sizeof (INPUT));
    pump (fx, 50);
    SendInput (1, &input[1], sizeof (INPUT));
}

void postKey (HWND window, WPARAM key)
{
    PostMessageW (window, WM_KEYDOWN, key, 1);
    PostMessageW (window, WM_KEYUP, key, 1 | (3u << 30));
}

class EditorWindow : public testing::Test
{
protected:
    void SetUp() override { removeSettings(); }
    void TearDown() override { removeSettings(); }
};

TEST_F (EditorWindow, OpensAtItsSizeInTheHostWindowAndDraws)
{
    Effect fx;
    ASSERT_TRUE (fx.effect->flags & effFlagsHasEditor);
    const auto size = editorRect (fx);
    EXPECT_EQ (size, (Size { 1280, 264 }));

    HostWindow host (size);
    ASSERT_NE (host.hwnd, nullptr);
    EXPECT_EQ (fx.dispatch (effEditOpen, 0, 0, host.hwnd), 1);
    pump (fx, 1500);

    HWND editor = GetWindow (host.hwnd, GW_CHILD);
    ASSERT_NE (editor, nullptr) << "no child window in the host window";
    EXPECT_TRUE (IsWindowVisible (editor));
    EXPECT_EQ (clientSize (editor), (Size { 1280, 264 }));
    EXPECT_EQ (editorRect (fx), (Size { 1280, 264 }));

    const auto shot = capture (host.hwnd);
    const auto path = buildDirectory() + "/editor_window_windows.png";
    EXPECT_TRUE (savePng (path, shot)) << path;
    // The background picture, knobs and meter: many colours, not an empty window.
    EXPECT_GT (distinctColours (shot), 200u);

    fx.dispatch (effEditClose);
    pump (fx, 100);
    EXPECT_EQ (GetWindow (host.hwnd, GW_CHILD), nullptr) << "the editor left its window behind";
}

TEST_F (EditorWindow, InterfaceSizeComesFromTheSettingsFileInTheRoamingAppDataFolder)
{
    writeSettings ("{\"knob_mode\": \"linear\", \"knob_sensitivity\": \"normal\", \"gui_size\": \"xxl\"}");

    Effect fx;
    HostWindow host ({ 1280, 264 });
    ASSERT_EQ (fx.dispatch (effEditOpen, 0, 0, host.hwnd), 1);
    pump (fx, 500);

    HWND editor = GetWindow (host.hwnd, GW_CHILD);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (clientSize (editor), (Size { 2560, 528 }));
    EXPECT_EQ (editorRect (fx), (Size { 2560, 528 }));
    fx.dispatch (effEditClose);
}

// Through Windows' own input: a click on the settings button opens the popup menu, the keyboard opens its
// Knob Mode submenu, and a click on Circular writes the settings file into the roaming application-data folder.
TEST_F (EditorWindow, PopupMenuChoiceIsSavedInTheRoamingAppDataFolder)
{
    Effect fx;
    HostWindow host ({ 1280, 264 });
    ASSERT_EQ (fx.dispatch (effEditOpen, 0, 0, host.hwnd), 1);
    pump (fx, 500);
    HWND editor = GetWindow (host.hwnd, GW_CHILD);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (popupWindows (host.hwnd).empty());

    click (fx, editor, 1245, 249); // the settings button, bottom right
    pump (fx, 500);
    const auto menus = popupWindows (host.hwnd);
    ASSERT_EQ (menus.size(), 1u) << "the click opened no menu";

    postKey (menus[0], VK_DOWN);  // Knob Mode
    postKey (menus[0], VK_RIGHT); // its submenu, at Linear
    pump (fx, 400);
    auto open = popupWindows (host.hwnd);
    ASSERT_EQ (open.size(), 2u) << "no submenu";
    HWND submenu = open[0] == menus[0] ? open[1] : open[0];
    // Its two items, Linear and Circular, share its height: a click into the lower half.
    RECT r {};
    GetClientRect (submenu, &r);
    click (fx, submenu, r.right / 2, r.bottom * 3 / 4);
    pump (fx, 500);

    EXPECT_TRUE (popupWindows (host.hwnd).empty());
    std::ifstream saved (settingsFile().c_str(), std::ios::binary);
    ASSERT_TRUE (saved.good()) << "no settings file in the roaming application-data folder";
    std::string text ((std::istreambuf_iterator<char> (saved)), std::istreambuf_iterator<char>());
    EXPECT_NE (text.find ("\"knob_mode\": \"circular\""), std::string::npos) << text;
    fx.dispatch (effEditClose);
}

TEST_F (EditorWindow, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    Effect fx;
    fx.start (48000.0f, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> l (256), r (256), outL (256), outR (256);
        float* ins[] = { l.data(), r.data() };
        float* outs[] = { outL.data(), outR.data() };
        for (unsigned n = 0; running; ++n)
        {
            for (size_t i = 0; i < l.size(); ++i)
                l[i] = r[i] = (float) ((n * 256 + i) % 97) / 97.0f - 0.5f;
            fx.effect->processReplacing (fx.effect, ins, outs, 256);
            ++blocks;
            Sleep (2);
        }
    });

    HostWindow host ({ 1280, 264 });
    DWORD gdiAfterFirst = 0, userAfterFirst = 0;

    for (int i = 0; i < 12; ++i)
    {
        ASSERT_EQ (fx.dispatch (effEditOpen, 0, 0, host.hwnd), 1) << i;
        pump (fx, 120);
        ASSERT_NE (GetWindow (host.hwnd, GW_CHILD), nullptr) << i;
        fx.dispatch (effEditClose);
        pump (fx, 30);

        if (i == 1)
        {
            gdiAfterFirst = GetGuiResources (GetCurrentProcess(), GR_GDIOBJECTS);
            userAfterFirst = GetGuiResources (GetCurrentProcess(), GR_USEROBJECTS);
        }
    }

    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 20);

    // Handle counts settle after the first openings (caches, fonts); later ones must not add to them.
    EXPECT_LE (GetGuiResources (GetCurrentProcess(), GR_GDIOBJECTS), gdiAfterFirst + 20);
    EXPECT_LE (GetGuiResources (GetCurrentProcess(), GR_USEROBJECTS), userAfterFirst + 20);
}

} // namespace
