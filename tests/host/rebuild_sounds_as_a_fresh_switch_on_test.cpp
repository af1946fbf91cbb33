// A switch-on with a new block size rebuilds the engine and hands it every parameter: whatever was under way in
// the old one (a Damper change still in its debounce, a crossfade and its ring-out, glides) goes with it. From
// then on the plug-in sounds bit for bit as a fresh instance given the same values and switched on at that size.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <type_traits>

using testhost::Effect;

namespace
{

constexpr int rate = 48000;
constexpr int blockBefore = 512, blockAfter = 256;
constexpr double playedBefore = 3.0; // seconds of noise before the rebuild
// After the rebuild: noise long enough to run through the second switch of a debounce left counting (it came
// about a second later), then silence for the ring-out.
constexpr double burst = 1.5, heard = 4.0;

enum { power, bassCut, damper, delay, mix };

constexpr float damperChoice (int k) { return (float) k / 9.0f; }

struct Move
{
    double secondsBeforeRebuild;
    int index;
    float value;
};

struct Case
{
    std::string name;
    std::map<int, float> values; // set before the first switch-on, the rest at their defaults
    std::vector<Move> moves;     // host automation while playing at the first block size, in time order
    bool doublePrecision = false;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

std::map<int, float> finalValues (const Case& c)
{
    auto values = c.values;
    for (const auto& m : c.moves)
        values[m.index] = m.value;
    return values;
}

template <typename Sample>
struct Stereo
{
    std::vector<Sample> left, right;
};

template <typename Sample>
Stereo<Sample> noise (double seconds, double noiseSeconds, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> dist (-0.5, 0.5);
    Stereo<Sample> s { std::vector<Sample> ((size_t) (seconds * rate)), std::vector<Sample> ((size_t) (seconds * rate)) };
    for (size_t i = 0; i < (size_t) (noiseSeconds * rate); ++i)
    {
        s.left[i] = (Sample) dist (random);
        s.right[i] = (Sample) dist (random);
    }
    return s;
}

template <typename Sample>
void startAt (Effect& fx, int block)
{
    if constexpr (std::is_same_v<Sample, double>)
        ASSERT_EQ (fx.dispatch (effSetProcessPrecision, 0, kVstProcessPrecision64), 1);
    fx.start ((float) rate, block);
}

void set (Effect& fx, const std::map<int, float>& values)
{
    for (const auto& [index, value] : values)
        fx.effect->setParameter (fx.effect, index, value);
}

template <typename Sample>
Stereo<Sample> rebuilt (const Case& c, Stereo<Sample> input)
{
    Effect fx;
    set (fx, c.values);
    startAt<Sample> (fx, blockBefore);

    // Each move lands at the start of the block in which its time falls.
    const auto lead = noise<Sample> (playedBefore, playedBefore, 11);
    const auto total = lead.left.size();
    size_t next = 0;
    for (size_t pos = 0; pos < total; pos += blockBefore)
    {
        for (; next < c.moves.size()
               && (double) pos + blockBefore > (playedBefore - c.moves[next].secondsBeforeRebuild) * rate;
             ++next)
            fx.effect->setParameter (fx.effect, c.moves[next].index, c.moves[next].value);

        const auto end = (long) std::min (total, pos + blockBefore);
        std::vector<Sample> l (lead.left.begin() + (long) pos, lead.left.begin() + end);
        std::vector<Sample> r (lead.right.begin() + (long) pos, lead.right.begin() + end);
        fx.process (l, r, blockBefore);
    }

    fx.stop();
    fx.start ((float) rate, blockAfter);
    fx.process (input.left, input.right, blockAfter);
    return input;
}

template <typename Sample>
Stereo<Sample> fresh (const Case& c, Stereo<Sample> input)
{
    Effect fx;
    set (fx, finalValues (c));
    startAt<Sample> (fx, blockAfter);
    fx.process (input.left, input.right, blockAfter);
    return input;
}

template <typename Sample>
void expectSameSound (const Case& c)
{
    const auto input = noise<Sample> (heard, burst, 23);
    const auto expected = fresh (c, input);
    const auto actual = rebuilt (c, input);

    double peak = 0.0, largest = 0.0;
    size_t first = expected.left.size();
    for (size_t i = 0; i < expected.left.size(); ++i)
    {
        peak = std::max ({ peak, std::abs ((double) expected.left[i]), std::abs ((double) expected.right[i]) });
        const double d = std::max (std::abs ((double) actual.left[i] - (double) expected.left[i]),
                                   std::abs ((double) actual.right[i] - (double) expected.right[i]));
        // != rather than a difference: a not-a-number differs too
        if ((actual.left[i] != expected.left[i] || actual.right[i] != expected.right[i]) && first == expected.left.size())
            first = i;
        largest = std::max (largest, d);
    }

    EXPECT_EQ (first, expected.left.size())
        << "the rebuilt plug-in first differs from a fresh one at " << (double) first / rate << " s (sample " << first
        << "); largest difference " << 20.0 * std::log10 (largest / peak) << " dB relative to the fresh output's peak";
    EXPECT_GT (peak, 0.0);
}

class RebuildSoundsAsAFreshSwitchOn : public ::testing::TestWithParam<Case>
{
};

TEST_P (RebuildSoundsAsAFreshSwitchOn, BitForBit)
{
    if (GetParam().doublePrecision)
        expectSameSound<double> (GetParam());
    else
        expectSameSound<float> (GetParam());
}

INSTANTIATE_TEST_SUITE_P (
    StatesUnderWay, RebuildSoundsAsAFreshSwitchOn,
    ::testing::Values (
        Case { "DamperInItsDebounceHalfWet", { { mix, 0.5f } }, { { 0.1, damper, damperChoice (1) } } },
        Case { "DamperInItsDebounceAllWet", { { mix, 1.0f } }, { { 0.1, damper, damperChoice (8) } } },
        Case { "DamperHalfwayThroughItsDebounceAllWet", { { mix, 1.0f } }, { { 0.5, damper, damperChoice (0) } } },
        // Switched about half a second before: the new slot fades in while the old one rings out.
        Case { "CrossfadeAndRingOut", { { mix, 1.0f } }, { { 1.5, damper, damperChoice (9) } } },
        Case { "CrossfadeWithTheNextDamperInItsDebounce",
               { { mix, 1.0f } },
               { { 1.5, damper, damperChoice (9) }, { 0.1, damper, damperChoice (2) } } },
        Case { "MixAndDelayGliding", { { mix, 0.2f } }, { { 0.01, mix, 0.9f }, { 0.01, delay, 0.6f } } },
        Case { "PowerSwitchedOff", { { mix, 1.0f } }, { { 0.02, power, 0.0f } } },
        Case { "DamperInItsDebounceDoublePrecision", { { mix, 1.0f } }, { { 0.1, damper, damperChoice (1) } }, true }),
    [] (const auto& info) { return info.param.name; });

} // namespace
