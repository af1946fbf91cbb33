// A rebuild whose memory cannot be had, at any of its allocations: nothing is thrown, everything taken is given
// back, the engine passes audio through with no tail, and the next switch-on, even at the same configuration,
// sounds exactly as an engine that never failed. With the built-in set converted at a rate of its own, no
// half-made set stays to be shared, and a conversion that gets fewer threads still converts.

#include "AddressSanitizer.h"
#include "FailingAllocator.h"
#include "dsp/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace enginetest;

namespace
{

struct RebuildCase
{
    std::string name;
    bool builtIn;      // the built-in set (converted, spectra shared), or the short test responses
    double rate;       // rebuilt from 44.1 kHz / 512 to this rate and 256
    int sampled;       // allocations tried, spread over the rebuild's; 0: every one
};

void PrintTo (const RebuildCase& c, std::ostream* os) { *os << c.name; }

constexpr int32_t block = 256;

std::unique_ptr<Orv::TarvexDsp> engineFor (const RebuildCase& test)
{
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    if (! test.builtIn)
        TestResponses().loadInto (*dsp);
    return dsp;
}

std::vector<std::vector<float>> stereoNoise (size_t length)
{
    std::vector<std::vector<float>> in (2);
    for (unsigned c = 0; c < 2; ++c)
    {
        const auto x = noise (length, 3u + c);
        in[c].assign (x.begin(), x.end());
    }
    return in;
}

// Noise through the engine in blocks, from separate input buffers into outputs that start out as garbage.
std::vector<std::vector<float>> play (Orv::TarvexDsp& dsp, size_t length)
{
    auto in = stereoNoise (length);
    std::vector<std::vector<float>> out (2, std::vector<float> (length, 7.0f));
    for (size_t at = 0; at < length; at += block)
    {
        float* ins[] = { in[0].data() + at, in[1].data() + at };
        float* outs[] = { out[0].data() + at, out[1].data() + at };
        dsp.process ((int32_t) std::min<size_t> (block, length - at), ins, outs);
    }
    return out;
}

// A configured engine that has played: the rebuild then has something of its own to give back as well.
std::unique_ptr<Orv::TarvexDsp> playing (const RebuildCase& test)
{
    auto dsp = engineFor (test);
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    dsp->setParameter (4, 1.0f);
    play (*dsp, 8192);
    return dsp;
}

class SwitchOnWithoutMemory : public ::testing::TestWithParam<RebuildCase>
{
};

TEST_P (SwitchOnWithoutMemory, PassesAudioThroughThenSwitchesOnAsUsual)
{
    const auto& test = GetParam();
    const size_t length = (size_t) (0.3 * test.rate);
    const auto expected = [&] {
        auto dsp = engineFor (test);
        dsp->prepareToPlay (test.rate, block, 2, 2, 2, 0);
        return play (*dsp, length);
    }();

    const size_t before = failing::liveBytes();
    const size_t footprint = [&] {
        auto unprepared = engineFor (test);
        return failing::liveBytes() - before;
    }();

    long allocations = 0;
    {
        auto dsp = playing (test);
        failing::start();
        dsp->prepareToPlay (test.rate, block, 2, 2, 2, 0);
        allocations = failing::stop();
        ASSERT_FALSE (dsp->switchOnFailed);
    }
    ASSERT_GT (allocations, 0);

    int failures = 0;
    for (const long failAt : failing::spread (allocations, test.sampled > 0 ? test.sampled : allocations))
    {
        SCOPED_TRACE ("allocation " + std::to_string (failAt) + " of " + std::to_string (allocations));
        auto dsp = playing (test);
        failing::start (failAt);
        dsp->prepareToPlay (test.rate, block, 2, 2, 2, 0);
        failing::stop();
        ASSERT_TRUE (failing::failed());

        if (dsp->switchOnFailed)
        {
            ++failures;
            EXPECT_FALSE (dsp->configured);
            EXPECT_EQ (dsp->getTailLengthSeconds(), 0.0);
            EXPECT_EQ (dsp->getMeterValue (0), 0.0);
            EXPECT_LE (failing::liveBytes() - before, footprint + 256 * 1024) << "held after the failure";
            EXPECT_EQ (play (*dsp, block), stereoNoise (block)) << "the input passes unchanged";
            auto bypassed = stereoNoise (block);
            float* channels[] = { bypassed[0].data(), bypassed[1].data() };
            dsp->processBypassed (block, channels, channels);
            EXPECT_EQ (bypassed, stereoNoise (block));

            // Another switch-on at the same configuration now gets its memory.
            dsp->prepareToPlay (test.rate, block, 2, 2, 2, 0);
            EXPECT_FALSE (dsp->switchOnFailed);
        }
        else
        {
            // Only starting a conversion thread may fail without failing the switch-on.
            EXPECT_TRUE (test.builtIn);
        }
        ASSERT_TRUE (dsp->configured);
        EXPECT_TRUE (play (*dsp, length) == expected) << "sounds otherwise than an engine that never failed";
    }
    EXPECT_GT (failures, 0);
}

INSTANTIATE_TEST_SUITE_P (Rebuilds, SwitchOnWithoutMemory,
                          // Every allocation, or a spread of them where the sanitizers make each try slow.
                          ::testing::Values (RebuildCase { "TestResponsesAt48kHz", false, 48000.0,
                                                           TARVEX_ADDRESS_SANITIZER ? 200 : 0 },
                                             RebuildCase { "BuiltInSetConvertedAt96kHz", true, 96000.0, 40 }),
                          [] (const auto& info) { return info.param.name; });

} // namespace
