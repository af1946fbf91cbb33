// After a configuration change the engine starts with the Damper value handed over before the first block, not with
// its start value: one slot with that response, entering softly (0.1 s of silence, then a one-second ramp), and no
// other slot sounding. Checked against the offline model of the whole chain, on a fresh engine and on one rebuilt
// while it played another Damper.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace enginetest;

namespace
{

struct Config
{
    double sampleRate;
    int32_t blockSize;
    int32_t numInputs, numOutputs;
};

struct RebuildCase
{
    std::string name;
    bool playedBefore; // the engine first runs on `before` with Damper 7, so that the rebuild has a tail to drop
    Config before, after;
    float damper; // handed over with the first block after the rebuild
    bool doublePrecision;
    bool changeCounting = false; // a Damper change is still inside its debounce at the rebuild
};

void PrintTo (const RebuildCase& c, std::ostream* os) { *os << c.name; }

std::vector<RebuildCase> rebuildCases()
{
    const Config stereo44 { 44100.0, 512, 2, 2 };
    return {
        { "FirstSwitchOn", false, stereo44, stereo44, 0.0f, false },
        { "NewRate", true, stereo44, { 48000.0, 512, 2, 2 }, 0.0f, false },
        { "NewBlockSize", true, stereo44, { 44100.0, 256, 2, 2 }, 9.0f, true },
        { "NewChannels", true, stereo44, { 44100.0, 512, 1, 2 }, 2.0f, false },
        // The start value itself, handed over as every parameter is after a rebuild: no switch either.
        { "NewRateStartValue", true, stereo44, { 48000.0, 512, 2, 2 }, 4.0f, false },
        // The rebuild carries the change out; its debounce must not switch to it a second time a second later.
        { "NewBlockSizeDuringTheDebounce", true, stereo44, { 44100.0, 256, 2, 2 }, 3.0f, false, true },
    };
}

class RebuildDamper : public ::testing::TestWithParam<RebuildCase>
{
};

TEST_P (RebuildDamper, OneSlotWithTheHandedOverResponseFadesIn)
{
    const auto& test = GetParam();
    const TestResponses irs;
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*dsp);
    auto prepare = [&] (const Config& c) {
        dsp->prepareToPlay (c.sampleRate, c.blockSize, c.numInputs, c.numOutputs, c.numInputs, 0);
    };

    prepare (test.before);
    if (test.playedBefore)
    {
        std::vector<std::vector<double>> inputs;
        for (int c = 0; c < test.before.numInputs; ++c)
            inputs.push_back (noise (40 * 512, 3u + (unsigned) c));
        std::vector<ParameterChange> played = { { 0, 2, 7.0f }, { 0, 4, 1.0f } };
        if (test.changeCounting)
            played.push_back ({ 30 * test.before.blockSize, 2, test.damper });
        runEngine<float> (*dsp, inputs, test.before.numOutputs, { test.before.blockSize }, played);
    }

    const auto& c = test.after;
    prepare (c);
    // Long enough for the fade-in to complete, the response to ring on at full level and a debounce left
    // running at the rebuild to end.
    const auto length = (size_t) (1.4 * c.sampleRate);
    std::vector<std::vector<double>> inputs;
    for (int ch = 0; ch < c.numInputs; ++ch)
        inputs.push_back (noise (length, 11u + (unsigned) ch));
    const std::vector<ParameterChange> handOver = { { 0, 2, test.damper }, { 0, 4, 1.0f } };
    const auto engine = test.doublePrecision ? runEngine<double> (*dsp, inputs, c.numOutputs, { c.blockSize }, handOver)
                                             : runEngine<float> (*dsp, inputs, c.numOutputs, { c.blockSize }, handOver);
    const auto model = runModel (c.sampleRate, irs, inputs, c.numOutputs, handOver, { { 0, (int) test.damper, 0 } });

    EXPECT_EQ (dsp->activeSlot, 0);
    EXPECT_TRUE (matchesModel (engine, model));
}

INSTANTIATE_TEST_SUITE_P (Cases, RebuildDamper, ::testing::ValuesIn (rebuildCases()),
                          [] (const auto& info) { return info.param.name; });

} // namespace
