// The plug-in window as a host opens it: through the editor opcodes, into an X11 window of the host's,
// under a real X server (Xvfb in CI). A screenshot shows what the user sees; opening and closing repeatedly
// while audio runs on another thread must neither crash nor leak.
//
// The screenshot is written to <build>/editor_window.png.

#include "RgbImage.h"
#include "VstHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using testhost::Effect;

namespace
{

// Without a window manager some of JUCE's requests fail (a property with an atom only a window manager
// defines, for one); Xlib's default handler would end the host. Hosts install their own; so does this one.
std::atomic<int> xErrors { 0 };

int countXError (Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

std::string buildDirectory()
{
    if (const char* dir = std::getenv ("TARVEX_BUILD_DIR"))
        return dir;

    // Run by hand: the binary lives in <build>/tests/host.
    char exe[4096] = {};
    const auto n = readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
    std::string path (exe, n > 0 ? (size_t) n : 0);
    return path.substr (0, path.rfind ("/tests/host/"));
}

// The user's settings file must not be touched: the editor reads and writes it under $HOME.
class PrivateHome
{
public:
    PrivateHome()
    {
        if (const char* home = std::getenv ("HOME"))
            original = home;

        char pattern[] = "/tmp/tarvex_host_home_XXXXXX";
        if (mkdtemp (pattern) != nullptr)
            path = pattern;

        setenv ("HOME", path.c_str(), 1);
    }

    ~PrivateHome()
    {
        setenv ("HOME", original.c_str(), 1);
        std::system (("rm -rf '" + path + "'").c_str());
    }

    std::string original, path;
};

int openFileDescriptors()
{
    int count = 0;

    if (auto* dir = opendir ("/proc/self/fd"))
    {
        while (readdir (dir) != nullptr)
            ++count;

        closedir (dir);
    }

    return count;
}

long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);

    return 0;
}

class EditorWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* displayName = std::getenv ("DISPLAY");
        ASSERT_TRUE (displayName != nullptr && *displayName != 0)
            << "needs an X display: start Xvfb (e.g. `Xvfb :99 &`) and set DISPLAY=:99";

        XSetErrorHandler (countXError);
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "cannot open display " << displayName;
    }

    void TearDown() override
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // The host's window that the plug-in's window is put into.
    Window makeHostWindow (int width, int height, int x = 0, int y = 0)
    {
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), x, y, (unsigned) width,
                                                       (unsigned) height, 0, BlackPixel (display, DefaultScreen (display)),
                                                       WhitePixel (display, DefaultScreen (display)));
        XMapWindow (display, window);
        XSync (display, False);
        return window;
    }

    // Gives the plug-in time to paint, calling effEditIdle as hosts do from their UI thread.
    void idle (Effect& fx, int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

        while (std::chrono::steady_clock::now() < end)
        {
            fx.dispatch (effEditIdle);
            XSync (display, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    std::vector<Window> children (Window window)
    {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> result;

        if (XQueryTree (display, window, &root, &parent, &list, &count) != 0 && list != nullptr)
        {
            result.assign (list, list + count);
            XFree (list);
        }

        return result;
    }

    // What is on the screen where the window is (read from the root, so child windows are included).
    RgbImage screenshot (Window window, int width, int height)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);

        RgbImage shot;
        auto* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height,
                                       AllPlanes, ZPixmap);

        if (image == nullptr)
            return shot;

        const auto channel = [] (unsigned long pixel, unsigned long mask) {
            int shift = 0;

            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }

            return mask == 0 ? 0u : (unsigned) (((pixel >> shift) & mask) * 255 / mask);
        };

        shot.width = width;
        shot.height = height;
        shot.rgb.resize ((size_t) (width * height * 3));

        for (int row = 0; row < height; ++row)
        {
            for (int col = 0; col < width; ++col)
            {
                const auto pixel = XGetPixel (image, col, row);
                auto* out = shot.rgb.data() + 3 * ((size_t) row * (size_t) width + (size_t) col);
                out[0] = (unsigned char) channel (pixel, image->red_mask);
                out[1] = (unsigned char) channel (pixel, image->green_mask);
                out[2] = (unsigned char) channel (pixel, image->blue_mask);
            }
        }

        XDestroyImage (image);
        return shot;
    }

    Display* display = nullptr;
};

struct Area
{
    const char* what;
    int x, y, w, h;
};

// Share of the area's pixels that differ clearly (more than 48 levels in some channel) between the two.
double differingShare (const RgbImage& a, const RgbImage& b, const Area& r)
{
    int differing = 0;

    for (int y = r.y; y < r.y + r.h; ++y)
    {
        for (int x = r.x; x < r.x + r.w; ++x)
        {
            const auto* p = a.at (x, y);
            const auto* q = b.at (x, y);
            bool differs = false;

            for (int c = 0; c < 3; ++c)
                differs = differs || std::abs ((int) p[c] - (int) q[c]) > 48;

            differing += differs ? 1 : 0;
        }
    }

    return (double) differing / (double) (r.w * r.h);
}

// The background artwork at the window's scale: each window pixel is the mean of a 2 x 2 block.
RgbImage halfSize (const RgbImage& big)
{
    RgbImage small;
    small.width = big.width / 2;
    small.height = big.height / 2;
    small.rgb.resize ((size_t) (small.width * small.height * 3));

    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c)
                small.rgb[3 * ((size_t) y * (size_t) small.width + (size_t) x) + (size_t) c] = (unsigned char) (
                    (big.at (2 * x, 2 * y)[c] + big.at (2 * x + 1, 2 * y)[c] + big.at (2 * x, 2 * y + 1)[c]
                     + big.at (2 * x + 1, 2 * y + 1)[c] + 2)
                    / 4);

    return small;
}

TEST_F (EditorWindow, OpensAt1280By264AndDrawsItsControlsOverTheBackground)
{
    PrivateHome home;
    Effect fx;
    fx.start (48000.0f, 512);

    ERect* rect = nullptr;
    ASSERT_NE (fx.dispatch (effEditGetRect, 0, 0, &rect), 0);
    ASSERT_NE (rect, nullptr);
    ASSERT_EQ (rect->right - rect->left, 1280);
    ASSERT_EQ (rect->bottom - rect->top, 264);

    // Near the bottom of the screen, away from the windows other tests running at the same time open at
    // the top and in the middle; the screenshot is read from the screen itself.
    const int screenHeight = DisplayHeight (display, DefaultScreen (display));
    ASSERT_GE (screenHeight, 264);
    const auto host = makeHostWindow (1280, 264, 0, std::max (0, screenHeight - 264 - 10));
    ASSERT_EQ (fx.dispatch (effEditOpen, 0, 0, (void*) host), 1);
    idle (fx, 800);
    XRaiseWindow (display, host);
    idle (fx, 100);

    const auto inside = children (host);
    ASSERT_EQ (inside.size(), 1u) << "the plug-in puts one window into the host's";
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, inside[0], &attributes);
    EXPECT_EQ (attributes.width, 1280);
    EXPECT_EQ (attributes.height, 264);
    EXPECT_EQ (attributes.map_state, IsViewable);

    const auto shot = screenshot (host, 1280, 264);
    ASSERT_EQ (shot.width, 1280);
    const auto shotPath = buildDirectory() + "/editor_window.png";
    EXPECT_TRUE (savePng (shotPath, shot)) << shotPath;
    std::cout << "screenshot: " << shotPath << ", X errors ignored: " << xErrors << std::endl;

    fx.dispatch (effEditClose);
    XDestroyWindow (display, host);
    XSync (display, False);

    // The bottom bar is black outside its two buttons.
    for (int x : { 400, 640, 900, 1200 })
        for (int c = 0; c < 3; ++c)
            EXPECT_LT (shot.at (x, 250)[c], 8) << "bar at x " << x;

    RgbImage artwork;
    ASSERT_TRUE (readPng (buildDirectory() + "/resources/artwork/Background.png", artwork));
    ASSERT_EQ (artwork.width, 2560);
    const auto bare = halfSize (artwork);

    // Where no control stands, the window shows the background picture itself...
    for (const Area& plain : { Area { "left of the knobs", 20, 20, 90, 60 }, Area { "between the knobs", 280, 40, 40, 30 },
                               Area { "right end", 1140, 200, 120, 30 } })
        EXPECT_LT (differingShare (shot, bare, plain), 0.02) << plain.what;

    // ...and every control is drawn over it.
    for (const Area& control : { Area { "BassCut knob", 161, 86, 115, 115 }, Area { "Damper knob", 326, 86, 115, 115 },
                                 Area { "Delay knob", 841, 86, 115, 115 }, Area { "Mix knob", 1006, 86, 115, 115 },
                                 Area { "power switch", 756, 33, 25, 25 }, Area { "VU meter", 504, 96, 275, 86 } })
        EXPECT_GT (differingShare (shot, bare, control), 0.02) << control.what;

    // The settings and banner buttons come from their own strips, in the black bar.
    for (const Area& button : { Area { "banner", 2, 237, 171, 27 }, Area { "settings", 1234, 236, 23, 27 } })
    {
        int lit = 0;

        for (int y = button.y; y < button.y + button.h; ++y)
            for (int x = button.x; x < button.x + button.w; ++x)
                lit += (shot.at (x, y)[0] + shot.at (x, y)[1] + shot.at (x, y)[2]) > 60 ? 1 : 0;

        EXPECT_GT (lit, 10) << button.what;
    }
}

TEST_F (EditorWindow, OpensAndClosesTwentyTimesWhileAudioRuns)
{
    PrivateHome home;
    Effect fx;
    fx.start (48000.0f, 256);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> inL (256), inR (256), outL (256), outR (256);
        float phase = 0.0f;

        while (! stop)
        {
            for (size_t i = 0; i < inL.size(); ++i, phase += 0.03f)
                inL[i] = inR[i] = 0.5f * std::sin (phase);

            float* ins[] = { inL.data(), inR.data() };
            float* outs[] = { outL.data(), outR.data() };
            fx.effect->processReplacing (fx.effect, ins, outs, 256);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    int fdsAfterFirst = 0;
    long rssAfterSecond = 0;

    for (int i = 0; i < 20; ++i)
    {
        ERect* rect = nullptr;
        fx.dispatch (effEditGetRect, 0, 0, &rect);
        const auto host = makeHostWindow (1280, 264);
        ASSERT_EQ (fx.dispatch (effEditOpen, 0, 0, (void*) host), 1) << "opening " << i;
        idle (fx, 60);
        EXPECT_EQ (children (host).size(), 1u) << "opening " << i;

        fx.dispatch (effEditClose);
        EXPECT_TRUE (children (host).empty()) << "closing " << i;
        XDestroyWindow (display, host);
        XSync (display, False);

        if (i == 0)
            fdsAfterFirst = openFileDescriptors();
        if (i == 1)
            rssAfterSecond = residentKilobytes();
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 100) << "audio kept running throughout";
    EXPECT_LE (openFileDescriptors(), fdsAfterFirst) << "no descriptor may pile up";
    EXPECT_LT (residentKilobytes() - rssAfterSecond, 16 * 1024) << "memory grew by more than 16 MB over 18 openings";
}

} // namespace
