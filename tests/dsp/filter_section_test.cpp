/*
 * Tests a biquad section and its design functions. process runs the recursion on a given channel
 * index, keeping separate state for each channel; reset clears that state, and setCoefficients
 * leaves it alone. The design tests read the magnitude response through magnitudeSquared at chosen
 * frequencies and rates. They check nominal gains, Butterworth corners, clamping of corners below
 * Nyquist, and a pass-through for unusable rates.
 */
#include "dsp/FilterSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Orv;

namespace
{
// magnitudeSquared is a power ratio, so 10 log10 gives decibels.
double gainDb(const FilterCoefficients& k, double f, double fs)
{
    return 10.0 * std::log10(magnitudeSquared(k, f, fs));
}
} // namespace

TEST(FilterSection, ProcessesTheTransposedDirectFormTwoRecursion)
{
    FilterSection f;
    // The order is b0, b1, a1, b2, a2, as the formula below shows: a1 = -0.5 enters as +0.5
    // y[n-1].
    f.setCoefficients({ 0.5, 0.25, -0.5, 0.125, 0.25 });
    // Direct form of the same section: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
    const std::vector<double> x { 1.0, -2.0, 0.5, 3.0, 0.0, 0.0, -1.0, 0.25 };
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double v : x)
    {
        const double expected = 0.5 * v + 0.25 * x1 + 0.125 * x2 + 0.5 * y1 - 0.25 * y2;
        // Channel 3 starts from zeroed state, like the hand-written history.
        EXPECT_NEAR(f.process(v, 3), expected, 1e-12);
        x2 = x1; x1 = v; y2 = y1; y1 = expected;
    }
}

TEST(FilterSection, KeepsEachChannelsStateApartAndResets)
{
    FilterSection f;
    f.setCoefficients(designPeak(44100.0));
    // This is the output from zeroed state, which the reset check below must reproduce.
    const double first = f.process(1.0, 0);
    for (int i = 0; i < 10; ++i)
        f.process(0.3, 1);
    // Channel 0 continues from its own state, untouched by channel 1.
    FilterSection g;
    g.setCoefficients(designPeak(44100.0));
    g.process(1.0, 0);
    EXPECT_EQ(f.process(0.5, 0), g.process(0.5, 0));

    f.reset();
    EXPECT_EQ(f.process(1.0, 0), first);
    EXPECT_EQ(f.process(2.0, 8), 2.0); // no such channel: unchanged
}

TEST(FilterSection, CoefficientChangeKeepsState)
{
    FilterSection f;
    f.setCoefficients(designBassCut(109.0, 48000.0));
    f.process(1.0, 0);
    // This is channel 0's first state value after one sample.
    const double s1 = f.state[0][0];
    f.setCoefficients(designBassCut(505.0, 48000.0));
    EXPECT_EQ(f.state[0][0], s1);
}

struct GainCase
{
    const char* name;
    FilterCoefficients (*design)(double);
    double frequency;
    double expectedDb;
    double toleranceDb;
};

TEST(FilterDesign, FixedSectionsHaveTheirNominalGains)
{
    const GainCase cases[] = {
        { "low shelf, DC", designLowShelf, 0.0, -4.34, 0.01 },
        { "low shelf, 5 kHz", designLowShelf, 5000.0, 0.0, 0.05 },
        { "peak, centre", designPeak, 129.0, -11.5, 0.01 },
        { "peak, DC", designPeak, 0.0, 0.0, 0.01 },
        { "high shelf, DC", designHighShelf, 0.0, 0.0, 0.01 },
        { "high shelf, 10 Hz", designHighShelf, 10.0, 0.0, 0.05 },
        { "meter low-pass, DC", designMeterLowPass, 0.0, 0.0, 0.01 },
        { "meter low-pass, 200 Hz", designMeterLowPass, 200.0, -80.0, 1.5 },
    };
    // Every case is checked at each of the three rates, so the designs must track fs.
    for (double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : cases)
            EXPECT_NEAR(gainDb(c.design(fs), c.frequency, fs), c.expectedDb, c.toleranceDb)
                << c.name << " at " << fs;
    // The high shelf reaches 10 (+20 dB) at the Nyquist frequency.
    EXPECT_NEAR(gainDb(designHighShelf(44100.0), 22050.0, 44100.0), 20.0, 1e-6);
}

TEST(FilterDesign, BassCutIsAButterworthHighPass)
{
    for (double corner : { 10.0, 109.0, 505.0, 1000.0 })
    {
        const auto k = designBassCut(corner, 44100.0);
        // -3.0103 dB is 10 log10(0.5): the half-power point of a Butterworth corner.
        EXPECT_NEAR(gainDb(k, corner, 44100.0), -3.0103, 0.01) << corner;
        EXPECT_NEAR(gainDb(k, 20000.0, 44100.0), 0.0, 0.01) << corner;
        // A decade below the corner, a second-order slope gives about -40 dB.
        EXPECT_LT(gainDb(k, corner / 10.0, 44100.0), -39.0) << corner;
    }
}

TEST(FilterDesign, CornersAreClampedBelowNyquist)
{
    // At 2000 Hz the high shelf's 1560 Hz corner becomes 995 Hz: same coefficients as designed directly there.
    const auto clamped = designHighShelf(2000.0);
    // This is the shelf formula written out by hand at 995 Hz, just below the 1000 Hz Nyquist of
    // fs 2000.
    const double w0 = 2.0 * 3.141592653589793 * 995.0 / 2000.0;
    const double c = std::cos(w0), s = std::sin(w0), d = 1.0 + c + s;
    EXPECT_DOUBLE_EQ(clamped.b0, (10.0 * (1.0 + c) + s) / d);
    EXPECT_DOUBLE_EQ(clamped.a1, (s - (1.0 + c)) / d);

    // A 5000 Hz corner clamps to the same 995 Hz, so the coefficients must match exactly.
    const auto a = designBassCut(5000.0, 2000.0);
    const auto b = designBassCut(995.0, 2000.0);
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.a2, b.a2);
}

TEST(FilterDesign, UnusableRatesGiveAPassThrough)
{
    // Zero, negative, NaN and infinite rates all fall back to b0 = 1 and every other coefficient
    // 0.
    for (double fs : { 0.0, -44100.0, std::nan(""), HUGE_VAL })
    {
        for (const auto& k : { designLowShelf(fs), designPeak(fs), designHighShelf(fs), designMeterLowPass(fs),
                               designBassCut(109.0, fs) })
        {
            EXPECT_EQ(k.b0, 1.0);
            EXPECT_EQ(k.b1, 0.0);
            EXPECT_EQ(k.a1, 0.0);
            EXPECT_EQ(k.b2, 0.0);
            EXPECT_EQ(k.a2, 0.0);
        }
    }
}
