// What a host hears when it does unusual things: absurdly loud samples, bypass while a tail rings, and
// switch-ons at rates that cannot be processed.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using testhost::Effect;

namespace
{

constexpr int rate = 44100;
constexpr int block = 512;

enum { power, bassCut, damper, delay, mix };

template <typename Sample>
std::vector<Sample> noise (size_t n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> dist (-0.5, 0.5);
    std::vector<Sample> v (n);
    for (auto& x : v)
        x = (Sample) dist (random);
    return v;
}

template <typename Sample>
void startWithPrecision (Effect& fx)
{
    if constexpr (std::is_same_v<Sample, double>)
        fx.dispatch (effSetProcessPrecision, 0, kVstProcessPrecision64);
    fx.start (rate, block);
}

// Feeds the same signal to two instances, one of which gets `loud` on its left input over [at, at + length);
// after the loud block every output is finite, and once the loud sound's reverb has rung out both sound alike.
template <typename Sample>
void loudInputLeavesNoTrace (Sample loud, size_t at, size_t length)
{
    const size_t total = 9 * (size_t) rate;
    const auto inL = noise<Sample> (total, 1), inR = noise<Sample> (total, 2);

    auto run = [&] (bool withLoud) {
        Effect fx;
        fx.effect->setParameter (fx.effect, mix, 1.0f); // all wet: the reverb alone is heard
        startWithPrecision<Sample> (fx);
        auto l = inL, r = inR;
        if (withLoud)
            std::fill (l.begin() + (long) at, l.begin() + (long) (at + length), loud);
        fx.process (l, r, block);
        return std::make_pair (l, r);
    };

    const auto loudRun = run (true);
    const auto quietRun = run (false);
    const size_t nextBlock = (at + length + block - 1) / block * block;
    for (size_t i = nextBlock; i < total; ++i)
        ASSERT_TRUE (std::isfinite (loudRun.first[i]) && std::isfinite (loudRun.second[i])) << "sample " << i;

    // Damper "5" rings for 5.7 s: from 7 s on only the common signal remains.
    double worst = 0.0, peak = 0.0;
    for (size_t i = 7 * (size_t) rate; i < total; ++i)
    {
        worst = std::max ({ worst, std::abs ((double) loudRun.first[i] - quietRun.first[i]),
                            std::abs ((double) loudRun.second[i] - quietRun.second[i]) });
        peak = std::max (peak, std::abs ((double) quietRun.first[i]));
    }
    EXPECT_GT (peak, 0.01);
    EXPECT_LT (worst, 1e-6 * peak);
}

TEST (RobustnessThroughHost, LoudFiniteInputLeavesTheReverbWorking)
{
    loudInputLeavesNoTrace<float> (3e38f, 30011, 1);
    loudInputLeavesNoTrace<float> (5e34f, 30 * block, block); // one block of DC
    loudInputLeavesNoTrace<float> (-std::numeric_limits<float>::max(), 30011, 1);
    loudInputLeavesNoTrace<double> (1.7e308, 30011, 1);
    loudInputLeavesNoTrace<double> (3e38, 30 * block, block);
}

TEST (RobustnessThroughHost, BypassKeepsTheTailGoingAndPassesTheInput)
{
    // An instance bypassed for five seconds while its tail rings, and one never bypassed: once un-bypassed,
    // the first sounds exactly like the second (no stale tail from before the bypass, no hole).
    const size_t before = (size_t) rate, bypassed = 5 * (size_t) rate, after = 2 * (size_t) rate;
    const auto inL = noise<float> (before + bypassed + after, 3), inR = noise<float> (before + bypassed + after, 4);
    auto part = [] (const std::vector<float>& x, size_t from, size_t n) {
        return std::vector<float> (x.begin() + (long) from, x.begin() + (long) (from + n));
    };

    Effect a, b;
    for (auto* fx : { &a, &b })
    {
        fx->effect->setParameter (fx->effect, mix, 1.0f);
        fx->start (rate, block);
    }

    auto aL = part (inL, 0, before), aR = part (inR, 0, before);
    a.process (aL, aR, block);

    EXPECT_EQ (a.dispatch (effSetBypass, 0, 1), 1);
    const auto bypassInL = part (inL, before, bypassed), bypassInR = part (inR, before, bypassed);
    auto l = bypassInL, r = bypassInR;
    a.process (l, r, block);
    EXPECT_EQ (l, bypassInL);
    EXPECT_EQ (r, bypassInR);
    a.dispatch (effSetBypass, 0, 0);

    aL = part (inL, before + bypassed, after);
    aR = part (inR, before + bypassed, after);
    a.process (aL, aR, block);

    auto bL = inL, bR = inR;
    b.process (bL, bR, block);
    bL = part (bL, before + bypassed, after);
    bR = part (bR, before + bypassed, after);

    double worst = 0.0, peak = 0.0;
    for (size_t i = 0; i < after; ++i)
    {
        worst = std::max ({ worst, std::abs ((double) aL[i] - bL[i]), std::abs ((double) aR[i] - bR[i]) });
        peak = std::max (peak, std::abs ((double) bL[i]));
    }
    EXPECT_GT (peak, 0.01);
    EXPECT_LT (worst, 1e-6 * peak);
}

TEST (RobustnessThroughHost, ASwitchOnAtAnUnusableRateLosesNoParameter)
{
    // Power off: once the glide has settled, the output is the input.
    const float unusable[] = { 0.0f, std::numeric_limits<float>::quiet_NaN(), -44100.0f };
    for (float badRate : unusable)
    {
        Effect fx;
        fx.effect->setParameter (fx.effect, power, 0.0f);
        fx.effect->setParameter (fx.effect, mix, 1.0f);

        auto l = noise<float> (block, 5), r = noise<float> (block, 6);
        fx.start (rate, block);
        fx.process (l, r, block);
        fx.stop();
        fx.start (badRate, block);
        fx.process (l, r, block);
        fx.stop();
        fx.start (rate, block);

        auto warmL = noise<float> (rate, 7), warmR = noise<float> (rate, 8);
        fx.process (warmL, warmR, block);
        const auto inL = noise<float> (rate / 2, 9), inR = noise<float> (rate / 2, 10);
        l = inL;
        r = inR;
        fx.process (l, r, block);

        double worst = 0.0;
        for (size_t i = 0; i < inL.size(); ++i)
            worst = std::max ({ worst, std::abs ((double) l[i] - inL[i]), std::abs ((double) r[i] - inR[i]) });
        EXPECT_LT (worst, 1e-6) << "after a switch-on at " << badRate << " Hz";
    }
}

} // namespace
