// What a host hears: the built plug-in, driven through its entry point, turns an impulse into a decaying
// tail, and "Power", "Mix" and "Delay" move its output as they should.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using testhost::Effect;

namespace
{

constexpr int rate = 44100;
constexpr int block = 512;

enum { power, bassCut, damper, delay, mix };

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n) : left (n), right (n) {}
};

double energy (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    double sum = 0.0;
    for (auto i = (size_t) (fromSeconds * rate); i < (size_t) (toSeconds * rate) && i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

size_t firstSound (const std::vector<float>& x)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::abs (x[i]) > 1e-6f)
            return i;
    return x.size();
}

// A fresh instance with the given parameters, switched on; optionally fed silence long enough for every
// parameter glide and the first slot's fade-in to settle; then an impulse, and what comes out.
Stereo impulseResponse (std::initializer_list<std::pair<int, float>> parameters, bool settleFirst, double seconds)
{
    Effect fx;
    for (auto [index, value] : parameters)
        fx.effect->setParameter (fx.effect, index, value);
    fx.start (rate, block);

    if (settleFirst)
    {
        Stereo quiet (2 * rate);
        fx.process (quiet.left, quiet.right, block);
    }

    Stereo s ((size_t) (seconds * rate));
    s.left[0] = s.right[0] = 1.0f;
    fx.process (s.left, s.right, block);
    return s;
}

TEST (ReverbThroughHost, AnImpulseGivesADecayingTailAfterTheSilentStart)
{
    // Right after switching on, the reverb stays silent for 0.1 s before fading in (the impulse itself
    // passes dry at the first sample while "Mix" glides to 100 %).
    const auto first = impulseResponse ({ { mix, 1.0f } }, false, 1.0);
    EXPECT_EQ (energy (first.left, 1.0 / rate, 0.099), 0.0);
    EXPECT_EQ (energy (first.right, 1.0 / rate, 0.099), 0.0);
    EXPECT_GT (energy (first.left, 0.1, 1.0), 0.0);

    const auto tail = impulseResponse ({ { mix, 1.0f } }, true, 6.0);
    for (const auto* channel : { &tail.left, &tail.right })
    {
        const double early = energy (*channel, 0.0, 0.5), mid = energy (*channel, 1.0, 2.0), late = energy (*channel, 4.0, 5.0);
        EXPECT_GT (early, 1e-4);
        EXPECT_LT (mid, early);
        EXPECT_LT (late, mid * 1e-2);
    }

    // The two channels run through different early reflections: a wide, not a mono, tail.
    EXPECT_NE (tail.left, tail.right);
}

TEST (ReverbThroughHost, TheReportedTailCoversTheLongestReverb)
{
    // The longest response (Damper "10" at 48 kHz), the longest pre-delay, all wet: after the input stops, the
    // output fades away within the tail the plug-in reports, and not long before its end.
    const float fs = 48000.0f;
    Effect fx;
    fx.effect->setParameter (fx.effect, damper, 1.0f);
    fx.effect->setParameter (fx.effect, delay, 1.0f);
    fx.effect->setParameter (fx.effect, mix, 1.0f);
    fx.dispatch (effSetSampleRate, 0, 0, nullptr, fs);
    const auto tail = (size_t) fx.dispatch (effGetTailSize);
    fx.start (fs, block);

    const size_t input = 2 * (size_t) fs;
    std::mt19937 random (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    Stereo s (input + tail + (size_t) fs);
    for (size_t i = 0; i < input; ++i)
        s.left[i] = s.right[i] = dist (random);
    fx.process (s.left, s.right, block);

    auto loudest = [&] (size_t from, size_t to) {
        float p = 0.0f;
        for (size_t i = from; i < to; ++i)
            p = std::max ({ p, std::abs (s.left[i]), std::abs (s.right[i]) });
        return p;
    };
    EXPECT_GT (loudest (input + 10 * (size_t) fs, input + 21 * (size_t) fs / 2), 1e-6f) << "still ringing after 10 s";
    EXPECT_LT (loudest (input + tail, s.left.size()), 1e-7f) << "silent after the reported tail";
}

TEST (ReverbThroughHost, DelayPostponesTheWetSignal)
{
    const auto direct = impulseResponse ({ { mix, 1.0f } }, true, 1.0);
    const auto delayed = impulseResponse ({ { mix, 1.0f }, { delay, 1.0f } }, true, 1.5); // 500 ms

    const auto onsetDirect = firstSound (direct.left);
    const auto onsetDelayed = firstSound (delayed.left);
    EXPECT_LT (onsetDirect, (size_t) (0.005 * rate));
    EXPECT_NEAR (((double) onsetDelayed - (double) onsetDirect) / rate, 0.5, 0.002);
}

TEST (ReverbThroughHost, MixZeroAndPowerOffGiveTheDryInput)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    auto noise = [&] (size_t n) { std::vector<float> v (n); for (auto& x : v) x = dist (random); return v; };

    struct Case { const char* what; int index; float value; double gain; };
    const Case cases[] = {
        { "Mix 0", mix, 0.0f, 1.0504425579209997 },
        { "Power off", power, 0.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        Effect other;
        other.effect->setParameter (other.effect, c.index, c.value);
        other.start (rate, block);

        // Long enough for the parameter's glide to settle, then a fresh stretch of noise to compare.
        auto warmL = noise (2 * rate), warmR = noise (2 * rate);
        other.process (warmL, warmR, block);

        const auto inL = noise (rate / 2), inR = noise (rate / 2);
        auto l = inL, r = inR;
        other.process (l, r, block);

        double worst = 0.0;
        for (size_t i = 0; i < inL.size(); ++i)
            worst = std::max ({ worst, std::abs (l[i] - c.gain * inL[i]), std::abs (r[i] - c.gain * inR[i]) });
        EXPECT_LT (worst, 1e-4) << c.what;
    }
}

} // namespace
