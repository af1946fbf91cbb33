// Every host rate from 8 kHz to 768 kHz gets resampling factors that fit the filter tables and keep the reverb's
// time and pitch within 0.2 %. Where the exact factors fit they are kept; elsewhere the cheapest conversion that
// comes within 0.2 % is taken: the fewest interpolation phases, then the smallest decimation factor.

#include "dsp/ImpulseResponseResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using Orv::ImpulseResponseResampler;

namespace
{
constexpr int maxFactor = ImpulseResponseResampler::maxFactor;

double rateError(double rate, double base, int down, int up)
{
    return std::fabs(base * up / down / rate - 1.0);
}

// How far the converted set's rate, base * up / down, lies from the host rate (1 when the factors do not fit).
double rateError(double rate)
{
    const auto p = ImpulseResponseResampler::plan(rate);
    if (!ImpulseResponseResampler::factorsFit(p.down, p.up))
        return 1.0;
    return rateError(rate, p.baseRate, p.down, p.up);
}

bool exactFactorsFit(double rate)
{
    const auto n = (long) rate;
    const long g44 = std::gcd(44100L, n), g48 = std::gcd(48000L, n);
    const long g = std::max(g44, g48);
    const double down = std::trunc((g44 >= g48 ? 44100.0 : 48000.0) / g), up = std::trunc(rate / g);
    return down >= 1 && down <= maxFactor && up >= 1 && up <= maxFactor;
}

struct Cheapest
{
    double base = 0.0;
    int down = 0, up = 0;
};

// Every fraction of both sets tried: the fewest phases, then the smallest decimation, within 0.2 %.
Cheapest cheapestOfAll(double rate)
{
    for (int up = 1; up <= maxFactor; ++up)
        for (int down = 1; down <= maxFactor; ++down)
            for (double base : { 44100.0, 48000.0 })
                if (rateError(rate, base, down, up) <= 0.002)
                    return { base, down, up };
    return {};
}
} // namespace

TEST(ResampleFactors, NamedRates)
{
    const struct { double rate, base; int down, up; } cases[] = {
        { 47952.0, 48000.0, 1, 1 },         // 48 kHz pulled down: the 48 kHz set as it is, 0.1 % slow
        { 47952.047952, 48000.0, 1, 1 },    // the same, exactly 48000 / 1.001
        { 44056.0, 44100.0, 1, 1 },         // 44.1 kHz pulled down
        { 44144.0, 44100.0, 1, 1 },         // 44.1 kHz pulled up
        { 48048.0, 44100.0, 525, 572 },     // 48 kHz pulled up: its exact factors fit and are kept
        { 12345.678, 44100.0, 25, 7 },      // no common divisor: 7/25 of the 44.1 kHz set, 0.02 % off
        { 12345.677734375, 44100.0, 25, 7 }, // the same as a host's single-precision rate
        { 8001.0, 48000.0, 6, 1 },          // 1/6 of the 48 kHz set, 0.01 % off
        { 47925.0, 44100.0, 196, 213 },     // exact factors kept, though 639/640 of 48 kHz is the same rate
        { 8000.0, 48000.0, 6, 1 },          { 22050.0, 44100.0, 2, 1 },   { 88200.0, 44100.0, 1, 2 },
        { 96000.0, 48000.0, 1, 2 },         { 176400.0, 44100.0, 1, 4 },  { 192000.0, 48000.0, 1, 4 },
        { 384000.0, 48000.0, 1, 8 },        { 768000.0, 48000.0, 1, 16 }, { 47999.0, 48000.0, 1, 1 },
        { 96001.0, 48000.0, 1, 2 },         { 767999.0, 48000.0, 1, 16 },
    };
    for (const auto& c : cases)
    {
        const auto p = ImpulseResponseResampler::plan(c.rate);
        EXPECT_EQ(p.baseRate, c.base) << c.rate;
        EXPECT_EQ(p.down, c.down) << c.rate;
        EXPECT_EQ(p.up, c.up) << c.rate;
        EXPECT_EQ(p.convert, c.up != c.down) << c.rate; // 1/1 plays the set as it is
        EXPECT_LE(rateError(c.rate), 0.002) << c.rate;
    }
}

// Awkward rates (the exact factors do not fit) against a trial of every fraction of both sets.
TEST(ResampleFactors, WhereTheExactFactorsDoNotFitTheCheapestWithinTheToleranceIsTaken)
{
    int checked = 0;
    for (double rate = 8003.7; rate < 768000.0; rate *= 1.37)
    {
        if (exactFactorsFit(rate))
            continue;
        ++checked;
        const auto p = ImpulseResponseResampler::plan(rate);
        const auto expected = cheapestOfAll(rate);
        ASSERT_GT(expected.up, 0) << rate;
        EXPECT_EQ(p.up, expected.up) << rate;
        EXPECT_EQ(p.down, expected.down) << rate;
        EXPECT_EQ(p.baseRate, expected.base) << rate;
    }
    EXPECT_GT(checked, 10);
}

TEST(ResampleFactors, EveryRateComesWithinTheTolerance)
{
    // A sweep of fractional rates, and every whole rate around the two base rates.
    double worst = 0.0;
    for (double rate = 8000.0; rate <= 768000.0; rate *= 1.0013)
        worst = std::max(worst, rateError(rate));
    for (int rate = 43900; rate <= 48200; ++rate)
        worst = std::max(worst, rateError(rate));
    EXPECT_LE(worst, 0.002);

    // Whole rates down to where the smallest fraction, 1/640, still reaches, and up to 30.72 MHz, above which the
    // sets play as they are.
    for (double rate = 69.0; rate < 640.0 * 48000.0; rate *= 1.01)
        EXPECT_LE(rateError(std::round(rate)), 0.002) << std::round(rate);
}
