// A session saved with Damper "1" and switched on, or switched on again with another block size, sounds with
// Damper "1" from the first sample: a 0.5 s noise burst through its short room (under a second) leaves next to
// nothing after 1.5 s, where the default room ("5", 5.7 s) would still ring.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using testhost::Effect;

namespace
{

constexpr int rate = 44100;

enum { power, bassCut, damper, delay, mix };

// The share of the output's energy from `fromSeconds` on, both channels.
double shareAfter (const std::vector<float>& left, const std::vector<float>& right, double fromSeconds)
{
    double all = 0.0, late = 0.0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double e = (double) left[i] * left[i] + (double) right[i] * right[i];
        all += e;
        if (i >= (size_t) (fromSeconds * rate))
            late += e;
    }
    return late / all;
}

// 0.5 s of noise, then silence up to 3 s, through the running effect.
double burstShareAfter1500ms (Effect& fx, int block)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> left (3 * (size_t) rate), right (left.size());
    for (size_t i = 0; i < (size_t) rate / 2; ++i)
        left[i] = right[i] = dist (random);
    fx.process (left, right, block);
    return shareAfter (left, right, 1.5);
}

TEST (RestoredDamperAtSwitchOn, TheFirstSecondsCarryTheRestoredRoomOnly)
{
    std::vector<char> session;
    {
        Effect saved;
        saved.effect->setParameter (saved.effect, damper, 0.0f); // "1"
        saved.effect->setParameter (saved.effect, mix, 1.0f);
        session = saved.chunk();
    }

    // Damper "1" rings out in under 1.5 s; the default room would leave about 1 % of the energy after it.
    constexpr double restoredRoomOnly = 1e-9;

    Effect fx;
    fx.setChunk (session);
    fx.start (rate, 512);
    EXPECT_LT (burstShareAfter1500ms (fx, 512), restoredRoomOnly) << "switched on after the restore";

    // A new block size rebuilds the engine, which starts again from its own start values.
    fx.stop();
    fx.start (rate, 256);
    EXPECT_LT (burstShareAfter1500ms (fx, 256), restoredRoomOnly) << "switched on again with a new block size";
}

// A rebuild during playback with Damper at its default hands the default over again: the wet signal still enters
// softly, as after a first switch-on, instead of the rebuilt slot sounding at once beside a second one.
TEST (RestoredDamperAtSwitchOn, ARebuildWithTheDefaultDamperEntersAsAFirstSwitchOnDoes)
{
    auto burstAfterSwitchOn = [] (bool playedBefore) {
        Effect fx;
        fx.effect->setParameter (fx.effect, mix, 1.0f);
        if (playedBefore)
        {
            fx.start (rate, 512);
            std::vector<float> left (rate, 0.25f), right (left);
            fx.process (left, right, 512);
            fx.stop();
        }
        fx.start (rate, 256); // a new block size: a rebuild, every parameter handed over
        std::vector<float> left (2 * (size_t) rate), right (left.size());
        for (size_t i = 0; i < (size_t) rate / 2; ++i)
            left[i] = right[i] = (i % 7 == 0) ? 0.5f : -0.1f;
        fx.process (left, right, 256);
        return left;
    };

    const auto fresh = burstAfterSwitchOn (false), rebuilt = burstAfterSwitchOn (true);
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < fresh.size(); ++i)
    {
        difference = std::max (difference, (double) std::abs (fresh[i] - rebuilt[i]));
        level = std::max (level, (double) std::abs (fresh[i]));
    }
    EXPECT_LT (difference, 1e-6 * level) << "the rebuilt effect sounded otherwise than a fresh one";
}

} // namespace
