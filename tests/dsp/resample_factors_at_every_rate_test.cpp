// Every host rate from 8 kHz to 768 kHz gets resampling factors that fit the filter tables and keep the
// reverb's time and pitch within 0.1 %, also where the exact factors do not fit.

#include "dsp/ImpulseResponseResampler.h"

#include <gtest/gtest.h>

#include <cmath>

using Orv::ImpulseResponseResampler;

namespace
{
// How far the converted set's rate, base * up / down, lies from the host rate (1 when the factors do not fit).
double rateError(double rate)
{
    const auto p = ImpulseResponseResampler::plan(rate);
    if (!ImpulseResponseResampler::factorsFit(p.down, p.up))
        return 1.0;
    return std::fabs(p.baseRate * p.up / p.down / rate - 1.0);
}
} // namespace

TEST(ResampleFactors, EveryRateGetsTheClosestFactorsThatFit)
{
    // Awkward rates with the fraction closest to rate / base rate among all terms 1..640, found by trying them all.
    const struct { double rate, base; int down, up; } cases[] = {
        { 8000.0, 48000.0, 6, 1 },       { 11025.0, 44100.0, 4, 1 },       { 12345.678, 44100.0, 618, 173 },
        { 22050.0, 44100.0, 2, 1 },      { 47952.0, 48000.0, 640, 639 },   { 88200.0, 44100.0, 1, 2 },
        { 96000.0, 48000.0, 1, 2 },      { 176400.0, 44100.0, 1, 4 },      { 192000.0, 48000.0, 1, 4 },
        { 384000.0, 48000.0, 1, 8 },     { 768000.0, 48000.0, 1, 16 },     { 47999.0, 48000.0, 1, 1 },
        { 8001.0, 44100.0, 463, 84 },    { 96001.0, 48000.0, 1, 2 },       { 767999.0, 48000.0, 1, 16 },
        { 100001.5, 48000.0, 12, 25 },   { 47952.047952, 48000.0, 640, 639 },
    };
    for (const auto& c : cases)
    {
        const auto p = ImpulseResponseResampler::plan(c.rate);
        EXPECT_EQ(p.baseRate, c.base) << c.rate;
        EXPECT_EQ(p.down, c.down) << c.rate;
        EXPECT_EQ(p.up, c.up) << c.rate;
        EXPECT_EQ(p.convert, c.up != c.down) << c.rate; // 1/1 plays the set as it is
        EXPECT_LE(rateError(c.rate), 0.001) << c.rate;
    }

    // Between them: a sweep of fractional rates, and every whole rate around the two base rates.
    double worst = 0.0;
    for (double rate = 8000.0; rate <= 768000.0; rate *= 1.0013)
        worst = std::max(worst, rateError(rate));
    for (int rate = 43900; rate <= 48200; ++rate)
        worst = std::max(worst, rateError(rate));
    EXPECT_LE(worst, 0.001);
}
