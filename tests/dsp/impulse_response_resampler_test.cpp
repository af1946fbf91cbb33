#include "convolution/VectorPath.h"
#include "dsp/ImpulseResponseResampler.h"
#include "tools/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using Orv::DelayBuffer;
using Orv::ImpulseResponseResampler;

namespace
{
// The shared resampler is large (two filter tables); one per test binary is enough.
ImpulseResponseResampler& resampler()
{
    static auto r = std::make_unique<ImpulseResponseResampler>();
    return *r;
}

std::vector<float> noise(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> d;
    std::vector<float> x(count);
    for (auto& v : x)
        v = d(rng);
    return x;
}

// The conversion written out sample by sample with plain history reads, from the designed filter tables.
std::vector<float> referenceConvert(const std::vector<float>& x, int down, int up, const ImpulseResponseResampler& r)
{
    std::vector<float> y = x;
    if (up >= 2)
    {
        DelayBuffer h(nullptr, 1, 33);
        y.clear();
        for (float v : x)
        {
            h.write(0, v);
            for (int p = 0; p < up; ++p)
            {
                double s = 0.0;
                for (int j = 0; j <= 32; ++j)
                    s += r.upPhases[p][j] * h.read(0, j);
                y.push_back((float) s);
            }
        }
    }
    if (down < 2)
        return y;
    const int order = 32 * down;
    DelayBuffer h(nullptr, 1, order + 1);
    std::vector<float> out;
    const size_t count = y.size() / (size_t) down;
    for (size_t k = 0; k < count; ++k)
    {
        double s = 0.0;
        for (int j = 0; j <= order; ++j)
            s += r.downFilter[j] * h.read(0, j);
        for (int i = 0; i < down; ++i)
            h.write(0, y[k * (size_t) down + (size_t) i]);
        out.push_back((float) s);
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // An empty vector's data() may be null, which memcmp must not get even for no bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}
} // namespace

// On every vector path the processor has, converted in pieces on every processor: tables long enough for many
// pieces and for the decimation's window to move, factors without a common lane count, and tables with samples
// that are not finite (which take the one-lane kernels).
TEST(ImpulseResponseResampler, MatchesTheSampleBySampleDefinitionExactly)
{
    const struct { int down, up; size_t length; bool notFinite; } cases[] = {
        { 1, 2, 1000 },   { 2, 1, 1001 },  { 3, 2, 997 },     { 1, 4, 300 },        { 6, 1, 2000 },
        { 24, 25, 400 },  { 147, 160, 120 }, { 5, 1, 7 },     { 2, 1, 1 },          { 1, 3, 0 },
        { 25, 7, 60000 }, { 1, 3, 30001 },  { 7, 1, 70003 },  { 147, 160, 30000 },  { 3, 13, 5000, true },
        { 2, 1, 9000, true },
    };
    const auto best = conv::BestVectorPath();
    for (auto path : { conv::VectorPath::sse2, conv::VectorPath::avx2, conv::VectorPath::avx512 })
    {
        if (path > best)
            continue;
        ASSERT_TRUE(conv::SelectVectorPath(path));
        for (const auto& c : cases)
        {
            auto input = noise(c.length, (uint32_t) (c.down * 1000 + c.up));
            if (c.notFinite)
            {
                input[c.length / 3] = INFINITY;
                input[c.length / 2] = NAN;
                input[2 * c.length / 3] = -1e38f;
            }
            auto converted = input;
            ASSERT_TRUE(resampler().convert(converted, c.down, c.up));
            const auto expected = referenceConvert(input, c.down, c.up, resampler());
            EXPECT_TRUE(sameBits(converted, expected))
                << "down " << c.down << ", up " << c.up << ", " << c.length << " samples, path " << (int) path;
        }
    }
    conv::SelectVectorPath(best);
}

TEST(ImpulseResponseResampler, ResultLengthsFollowTheFactors)
{
    const struct { int down, up; size_t in, out; } cases[] = {
        { 2, 1, 41663, 20831 },   // 22050 Hz from the 44.1 kHz Damper 0
        { 3, 2, 45344, 30229 },   // 32000 Hz from the 48 kHz Damper 0
        { 1, 2, 41663, 83326 },   // 88200 Hz: doubles, no decimation
        { 1, 2, 45344, 90688 },   // 96000 Hz
        { 6, 1, 4800, 800 },      // 8000 Hz from a 48 kHz short table
        { 1, 1, 4410, 4410 },
    };
    for (const auto& c : cases)
    {
        std::vector<float> t(c.in, 0.25f);
        ASSERT_TRUE(resampler().convert(t, c.down, c.up));
        EXPECT_EQ(t.size(), c.out) << "down " << c.down << ", up " << c.up;
        if (c.down >= 2)
        {
            EXPECT_EQ(t[0], 0.0f) << "the first decimated sample sees only the zeroed history";
        }
    }
}

TEST(ImpulseResponseResampler, UnitFactorsLeaveTheTableUntouched)
{
    const auto input = noise(4410, 7);
    auto t = input;
    ASSERT_TRUE(resampler().convert(t, 1, 1));
    EXPECT_TRUE(sameBits(t, input));
}

TEST(ImpulseResponseResampler, ConvertingTwiceGivesIdenticalResults)
{
    const auto input = noise(20000, 11);
    for (auto f : { std::pair { 3, 2 }, std::pair { 2, 1 }, std::pair { 1, 4 } })
    {
        auto a = input, b = input;
        resampler().convert(a, f.first, f.second);
        resampler().convert(b, f.first, f.second);
        EXPECT_TRUE(sameBits(a, b)) << f.first << "/" << f.second;
    }
}

TEST(ImpulseResponseResampler, FactorsOutsideTheTablesChangeNothing)
{
    const auto input = noise(100, 3);
    for (auto f : { std::pair { 1000, 999 }, std::pair { 0, 2 }, std::pair { 2, 0 }, std::pair { -1, 1 },
                    std::pair { 1, 641 } })
    {
        auto t = input;
        EXPECT_FALSE(resampler().convert(t, f.first, f.second));
        EXPECT_TRUE(sameBits(t, input));
    }
    EXPECT_TRUE(ImpulseResponseResampler::factorsFit(640, 640));
    EXPECT_TRUE(ImpulseResponseResampler::factorsFit(1, 1));
    EXPECT_FALSE(ImpulseResponseResampler::factorsFit(1000, 999));
}

TEST(ImpulseResponseResampler, EveryConversionStartsFromFreshHistories)
{
    auto& r = resampler();
    std::vector<float> t(10, 1.0f);
    r.convert(t, 3, 2);
    DelayBuffer* up1 = r.upHistory.get();
    EXPECT_EQ(r.upHistory->length, 33);
    EXPECT_EQ(r.downHistory->length, 97);
    t.assign(10, 1.0f);
    r.convert(t, 2, 1);
    EXPECT_EQ(r.upHistory->previous.get(), up1); // the replaced history lives one more generation
    EXPECT_EQ(r.downHistory->length, 65);
}

TEST(ImpulseResponseResampler, PlansTheBaseRateAndFactors)
{
    const struct { double rate, base; int down, up; bool convert; } cases[] = {
        { 44100.0, 44100.0, 1, 1, false },
        { 48000.0, 48000.0, 1, 1, false },
        { 96000.0, 48000.0, 1, 2, true },
        { 88200.0, 44100.0, 1, 2, true },
        { 32000.0, 48000.0, 3, 2, true },
        { 22050.0, 44100.0, 2, 1, true },
        { 8000.0, 48000.0, 6, 1, true },
        { 192000.0, 48000.0, 1, 4, true },
        { 176400.0, 44100.0, 1, 4, true },
        { 50000.0, 48000.0, 24, 25, true },
        { 44100.5, 44100.0, 1, 1, true },
        { 47952.0, 48000.0, 1, 1, false },    // factors 1000 and 999 do not fit: the set as it is, 0.1 % off
        { 44101.0, 44100.0, 1, 1, false },    // 44100 and 44101 share only 1; 1/1 is the closest: as it is
        { 1.0, 44100.0, 640, 1, true },       // as near as the tables reach
        { 0.5, 44100.0, 1, 1, false },        // below 1 Hz: the nearer set, unconverted
        { 0.0, 44100.0, 1, 1, false },
        { -5.0, 44100.0, 1, 1, false },
        { 1e9, 48000.0, 1, 1, false },
        { HUGE_VAL, 44100.0, 1, 1, false },
        { -HUGE_VAL, 44100.0, 1, 1, false },
    };
    for (const auto& c : cases)
    {
        const auto p = ImpulseResponseResampler::plan(c.rate);
        EXPECT_EQ(p.baseRate, c.base) << c.rate;
        EXPECT_EQ(p.down, c.down) << c.rate;
        EXPECT_EQ(p.up, c.up) << c.rate;
        EXPECT_EQ(p.convert, c.convert) << c.rate;
        EXPECT_TRUE(ImpulseResponseResampler::factorsFit(p.down, p.up)) << c.rate;
    }
    const auto nan = ImpulseResponseResampler::plan(std::nan(""));
    EXPECT_FALSE(nan.convert);
}

// The prototypes, measured by FFT: flat passband, at least 70 dB of attenuation beyond the stopband edge.
// With 32 taps per phase and the 72 dB window the transition band runs from 0.77 to 1.12 times pi / factor.
TEST(ImpulseResponseResampler, DesignedFiltersAreFlatAndRejectTheStopband)
{
    auto& r = resampler();
    for (int f : { 2, 3, 4, 6, 25, 147, 640 })
    {
        ASSERT_TRUE(r.designFilters(f, f));
        const int order = 32 * f;
        std::vector<float> up((size_t) order + 1), down((size_t) order + 1);
        for (int p = 0; p < f; ++p)
            for (int j = 0; j < 33; ++j)
                if (j * f + p <= order)
                    up[(size_t) (j * f + p)] = (float) r.upPhases[p][j];
        for (int n = 0; n <= order; ++n)
            down[(size_t) n] = (float) r.downFilter[n];

        const Orv::Tools::Fft fft(Orv::Tools::Fft::sizeFor((size_t) (order + 1) * 16));
        for (int which = 0; which < 2; ++which)
        {
            const auto power = fft.powerSpectrum(which == 0 ? up.data() : down.data(), (size_t) order + 1);
            const double expectedDc = which == 0 ? (double) f * f : 1.0; // interpolation carries gain `up`
            EXPECT_NEAR(power[0] / expectedDc, 1.0, 1e-3) << f;
            const size_t bins = power.size() - 1;
            double passWorst = 0.0, stopWorst = -300.0;
            for (size_t k = 0; k <= bins; ++k)
            {
                const double w = (double) k / (double) bins * f; // in units of pi / factor
                const double db = 10.0 * std::log10(power[k] / power[0] + 1e-300);
                if (w <= 0.75)
                    passWorst = std::max(passWorst, std::fabs(db));
                if (w >= 1.12)
                    stopWorst = std::max(stopWorst, db);
            }
            const char* name = which == 0 ? "interpolation" : "decimation";
            EXPECT_LT(passWorst, 0.01) << name << " factor " << f;
            EXPECT_LT(stopWorst, -70.0) << name << " factor " << f;
        }
    }
}
