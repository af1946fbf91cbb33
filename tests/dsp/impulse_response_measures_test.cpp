// The five measures of the impulse-response set (decay, colour, diffuseness, width, level and tone through the
// wet chain), checked on every Damper table of both sets with that set's two short tables.

#include "dsp/impulse_responses/ImpulseResponses.h"
#include "tools/ImpulseResponseAnalysis.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orv;
using namespace Orv::ImpulseResponses;

class DamperTableMeasures : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P(DamperTableMeasures, HoldAllFive)
{
    const auto [rate, k] = GetParam();
    const Table d = damper(rate, k), s0 = shortIr(rate, 0), s1 = shortIr(rate, 1);
    const auto a = Tools::analyseDamper(d.data, d.size, s0.data, s1.data, s0.size, rate);
    std::string failed;
    for (const auto& f : Tools::failedMeasures(a))
        failed += f + "; ";
    EXPECT_TRUE(failed.empty()) << failed << " T60 " << a.t60 << " s (" << a.t60Fraction
                                << " of the length), RT 125/500/8k " << a.rt125 << "/" << a.rt500 << "/"
                                << a.rt8000 << ", ringing " << a.ringingDb << " dB, echo density "
                                << a.echoDensityMin << ", correlation " << a.correlation << ", level "
                                << a.levelDb[0] << "/" << a.levelDb[1] << " dB, bands " << a.bandDeviationDb[0]
                                << "/" << a.bandDeviationDb[1] << " dB, 1k-8k " << a.fall1kTo8kDb[0] << "/"
                                << a.fall1kTo8kDb[1] << " dB";
}

INSTANTIATE_TEST_SUITE_P(BothSets, DamperTableMeasures,
                         ::testing::Combine(::testing::Values(44100.0, 48000.0), ::testing::Range(0, 10)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 44100.0 ? "Set44k" : "Set48k")
                                  + "Damper" + std::to_string(std::get<1>(info.param));
                         });

TEST(DamperTableDecay, GrowsWithTheIndex)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        double previous = 0.0;
        for (int k = 0; k < numDampers; ++k)
        {
            const Table d = damper(rate, k);
            const double t60 = Tools::decayTime(Tools::energyDecayDb(d.data, d.size), rate);
            EXPECT_GT(t60, previous) << rate << " Damper " << k;
            previous = t60;
        }
    }
}

// The analysis must catch what it is meant to catch: a few synthetic faults.
TEST(ImpulseResponseAnalysis, FlagsBrokenTables)
{
    const double fs = 44100.0;
    const Table d = damper(fs, 2), s0 = shortIr(fs, 0), s1 = shortIr(fs, 1);
    auto fails = [&](const std::vector<float>& dd, const std::vector<float>& a, const std::vector<float>& b,
                     const std::string& what) {
        const auto r = Tools::analyseDamper(dd.data(), dd.size(), a.data(), b.data(), a.size(), fs);
        for (const auto& f : Tools::failedMeasures(r))
            if (f.rfind(what, 0) == 0)
                return true;
        return false;
    };
    const std::vector<float> good(d.data, d.data + d.size), l(s0.data, s0.data + s0.size),
        r(s1.data, s1.data + s1.size);

    auto truncated = good; // cut off at 60 %: ends with a step, decays too little
    std::fill(truncated.begin() + (long) (0.6 * (double) truncated.size()), truncated.end(), 0.0f);
    EXPECT_TRUE(fails(truncated, l, r, "decay"));

    auto sparse = good; // every 200th sample only: discrete echoes, not diffuse
    for (size_t i = 0; i < sparse.size(); ++i)
        if (i % 200 != 0)
            sparse[i] = 0.0f;
    EXPECT_TRUE(fails(sparse, l, r, "diffuseness"));

    EXPECT_TRUE(fails(good, l, l, "width")); // the same short table on both sides

    auto loud = good;
    for (auto& v : loud)
        v *= 2.0f; // +6 dB
    EXPECT_TRUE(fails(loud, l, r, "level"));

    auto ringing = good; // a decaying 1 kHz mode on top
    for (size_t i = 0; i < ringing.size(); ++i)
        ringing[i] += 0.05f * (float) (std::exp(-(double) i / (1.0 * fs)) * std::sin(2.0 * 3.141592653589793 * 1000.0 * (double) i / fs));
    EXPECT_TRUE(fails(ringing, l, r, "colour"));
}
