// The DLL's sound, beyond the host tests' agreement checks: an impulse through the fully wet reverb rings out
// as a decaying, stereo tail. Catches embedded impulse-response data that the Windows object format lost or
// misplaced, which processing that is merely finite would not show.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using testhost::Effect;

namespace
{

double energy (const std::vector<float>& x, double sampleRate, double from, double to)
{
    double sum = 0.0;
    for (auto i = (size_t) (from * sampleRate); i < (size_t) (to * sampleRate) && i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

TEST (ReverbTail, AnImpulseRingsOutAsADecayingStereoTail)
{
    for (const float sampleRate : { 44100.0f, 48000.0f })
    {
        Effect fx;
        fx.effect->setParameter (fx.effect, 4, 1.0f); // all wet
        fx.start (sampleRate, 512);

        std::vector<float> left ((size_t) (3 * sampleRate)), right (left.size());
        left[0] = right[0] = 1.0f;
        fx.process (left, right, 512);

        // All wet from the first sample: the reverb enters after 0.1 s and fades in until 1.1 s, then decays.
        const auto early = energy (left, sampleRate, 1.1, 1.6), middle = energy (left, sampleRate, 1.6, 2.1),
                   late = energy (left, sampleRate, 2.4, 2.9);
        EXPECT_EQ (energy (left, sampleRate, 0.0, 0.1), 0.0) << sampleRate << ": nothing before the reverb enters";
        EXPECT_GT (early, 1e-4) << sampleRate;
        EXPECT_GT (middle, 0.0) << sampleRate;
        EXPECT_LT (middle, early) << sampleRate;
        EXPECT_LT (late, middle) << sampleRate;

        bool channelsDiffer = false;
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
            channelsDiffer = channelsDiffer || left[i] != right[i];
        }
        EXPECT_TRUE (channelsDiffer) << "one short response per output channel makes the tail stereo";
    }
}

} // namespace
