// A session restored into the built plug-in sounds with its own values from the first sample after switch-on: all
// wet stays silent until the reverb enters (0.1 s), Power off passes the input untouched, and a Damper restored
// after an empty process call is the room heard. None of them glides from the start values.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

using testhost::Effect;

namespace
{

constexpr int rate = 44100;
constexpr size_t entry = rate / 10; // the reverb enters after 0.1 s of silence

enum { power, bassCut, damper, delay, mix };

struct Session
{
    std::string name;
    std::map<int, float> values;   // by parameter index, the rest at their defaults
    bool restoredAfterSwitchOn;    // switched on first, then an empty process call, then the restore
};

void PrintTo (const Session& s, std::ostream* os) { *os << s.name; }

std::vector<char> chunkOf (const Session& s)
{
    Effect saved;
    for (const auto& [index, value] : s.values)
        saved.effect->setParameter (saved.effect, index, value);
    return saved.chunk();
}

struct Rendering
{
    std::vector<float> inLeft, inRight, left, right;
};

// 0.5 s of noise, then silence up to 3 s, through an instance that restored the session.
Rendering render (const Session& s)
{
    Effect fx;
    const auto session = chunkOf (s);
    if (s.restoredAfterSwitchOn)
    {
        fx.start (rate, 512);
        float silence[1] = {};
        float* channels[] = { silence, silence };
        fx.effect->processReplacing (fx.effect, channels, channels, 0);
        fx.setChunk (session);
    }
    else
    {
        fx.setChunk (session);
        fx.start (rate, 512);
    }

    Rendering r;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    r.inLeft.assign (3 * (size_t) rate, 0.0f);
    r.inRight = r.inLeft;
    for (size_t i = 0; i < (size_t) rate / 2; ++i)
    {
        r.inLeft[i] = dist (random);
        r.inRight[i] = dist (random);
    }
    r.left = r.inLeft;
    r.right = r.inRight;
    fx.process (r.left, r.right, 512);
    return r;
}

double shareAfter (const Rendering& r, double seconds)
{
    double all = 0.0, late = 0.0;
    for (size_t i = 0; i < r.left.size(); ++i)
    {
        const double e = (double) r.left[i] * r.left[i] + (double) r.right[i] * r.right[i];
        all += e;
        if (i >= (size_t) (seconds * rate))
            late += e;
    }
    return late / all;
}

// The output's RMS over [from, to) against the input's.
double relativeLevel (const Rendering& r, size_t from, size_t to)
{
    double out = 0.0, in = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        out += (double) r.left[i] * r.left[i] + (double) r.right[i] * r.right[i];
        in += (double) r.inLeft[i] * r.inLeft[i] + (double) r.inRight[i] * r.inRight[i];
    }
    return std::sqrt (out / in);
}

class HeldValues : public ::testing::TestWithParam<Session>
{
};

TEST_P (HeldValues, FromTheFirstSample)
{
    const auto& s = GetParam();
    const auto r = render (s);
    const auto held = [&] (int index, float fallback) {
        const auto found = s.values.find (index);
        return found != s.values.end() ? found->second : fallback;
    };

    if (held (power, 1.0f) < 0.5f)
    {
        // Power off: the dry signal itself, every sample.
        EXPECT_EQ (r.left, r.inLeft);
        EXPECT_EQ (r.right, r.inRight);
        return;
    }

    if (held (mix, 0.166f) == 1.0f)
    {
        // All wet: nothing of the dry input before the reverb enters, after 0.1 s and the pre-delay (a glide from the
        // start value's 16.6 % would let the dry signal through).
        const size_t silent = entry + (held (delay, 0.0f) == 1.0f ? (size_t) rate / 2 : 0);
        EXPECT_EQ (relativeLevel (r, 0, silent), 0.0) << "dry signal before the reverb enters";
        EXPECT_GT (relativeLevel (r, silent, silent + (size_t) rate / 2), 0.01) << "the reverb should have entered";
    }

    if (held (damper, 4.0f / 9.0f) == 0.0f)
    {
        // Damper "1" rings out in under 1.5 s; the default room would leave about 1 % of the energy after it.
        EXPECT_LT (shareAfter (r, 1.5), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Sessions, HeldValues,
    ::testing::Values (Session { "AllWet", { { mix, 1.0f } }, false },
                       Session { "AllWetLongDelay", { { mix, 1.0f }, { delay, 1.0f } }, false },
                       Session { "PowerOff", { { power, 0.0f }, { mix, 1.0f } }, false },
                       Session { "AllWetShortRoomAfterAnEmptyCall", { { mix, 1.0f }, { damper, 0.0f } }, true },
                       Session { "PowerOffAfterAnEmptyCall", { { power, 0.0f } }, true }),
    [] (const auto& info) { return info.param.name; });

} // namespace
