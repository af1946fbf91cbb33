// At a rate no impulse-response set divides into, the built plug-in still plays the reverb at its own length,
// and the tail it reports covers all of it.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using testhost::Effect;

namespace
{

enum { power, bassCut, damper, delay, mix };

struct Rendering
{
    float rate = 0.0f;
    size_t burstEnd = 0;    // first sample after the input
    size_t tail = 0;        // reported tail in samples
    std::vector<float> left, right;
};

// The longest reverb (Damper "10", the longest pre-delay, all wet): a settled instance, then half a second of
// noise, then silence until one second after the reported tail.
Rendering render (float rate)
{
    Effect fx;
    fx.effect->setParameter (fx.effect, damper, 1.0f);
    fx.effect->setParameter (fx.effect, delay, 1.0f);
    fx.effect->setParameter (fx.effect, mix, 1.0f);
    fx.start (rate, 512);

    Rendering r;
    r.rate = rate;
    r.tail = (size_t) fx.dispatch (effGetTailSize);
    const auto settle = (size_t) (1.5 * rate), burst = (size_t) (0.5 * rate);
    r.burstEnd = settle + burst;
    r.left.assign (r.burstEnd + r.tail + (size_t) rate, 0.0f);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (size_t i = settle; i < r.burstEnd; ++i)
        r.left[i] = dist (random);
    r.right = r.left;
    fx.process (r.left, r.right, 512);
    return r;
}

// Seconds in which the energy still to come after the input stops falls from 10 dB to 40 dB below its start,
// measured below 1 kHz (four one-pole low-passes), where every rate carries the same part of the room.
double decayTime (const Rendering& r)
{
    const double a = std::exp (-2.0 * M_PI * 1000.0 / r.rate);
    std::vector<double> low (r.left.size());
    for (const auto* channel : { &r.left, &r.right })
    {
        double s[4] = {};
        for (size_t i = 0; i < low.size(); ++i)
        {
            double x = (*channel)[i];
            for (double& y : s)
                x = y = (1.0 - a) * x + a * y;
            low[i] += x * x;
        }
    }
    std::vector<double> remaining (low.size() + 1, 0.0);
    for (size_t i = low.size(); i-- > r.burstEnd;)
        remaining[i] = remaining[i + 1] + low[i];
    const double total = remaining[r.burstEnd];
    auto reaches = [&] (double db) {
        size_t i = r.burstEnd;
        while (remaining[i] > total * std::pow (10.0, -db / 10.0))
            ++i;
        return (double) (i - r.burstEnd) / r.rate;
    };
    return reaches (40.0) - reaches (10.0);
}

TEST (UnusualRateThroughHost, TheReverbKeepsItsTimeAndTheReportedTailCoversIt)
{
    const auto usual = render (44100.0f);
    const auto odd = render (12345.678f);

    for (const auto* r : { &usual, &odd })
    {
        float after = 0.0f;
        for (size_t i = r->burstEnd + r->tail; i < r->left.size(); ++i)
            after = std::max ({ after, std::abs (r->left[i]), std::abs (r->right[i]) });
        EXPECT_LT (after, 1e-6f) << r->rate << " Hz: sound beyond the reported tail of "
                                 << (double) r->tail / r->rate << " s";
    }

    // The same room at both rates: its decay takes the same time (the 44.1 kHz set played unconverted would
    // ring 44100 / 12345.678 = 3.6 times as long).
    const double usualTime = decayTime (usual), oddTime = decayTime (odd);
    EXPECT_GT (usualTime, 1.0);
    EXPECT_NEAR (oddTime / usualTime, 1.0, 0.01) << usualTime << " s at 44.1 kHz, " << oddTime
                                                 << " s at 12345.678 Hz";
}

} // namespace
