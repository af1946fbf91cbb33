/*
 * Checks when the processor hands parameter values to the recording engine: nothing on a first
 * block unless a value moved, everything in index order after a change of rate or block size,
 * small moves only once they add up to a threshold, nothing during bypassed blocks, and
 * parameterChanged after each hand-over.
 */
#include "RecordingDsp.h"

#include <gtest/gtest.h>

namespace
{

struct ParameterPush : ::testing::Test, RecordedProcessor
{
    // Indices of the hand-overs so far, in order, so whole sequences can be compared.
    std::vector<int32_t> pushedIndices() const
    {
        std::vector<int32_t> result;
        for (auto& p : engine->params)
            result.push_back (p.index);
        return result;
    }
};

TEST_F (ParameterPush, FirstPrepareHandsOverOnlyMovedValues)
{
    processor->prepareToPlay (44100.0, 512);
    processBlock();
    // The values still equal what was last handed over, the defaults, so the first block pushes
    // nothing.
    EXPECT_TRUE (engine->params.empty());

    param ("Mix").setValueNotifyingHost (0.5f);
    processBlock();
    ASSERT_EQ (engine->params.size(), 1u);
    // Index 4 is Mix; its raw value equals the normalised one, so 0.5 arrives unchanged.
    EXPECT_EQ (engine->params[0].index, 4);
    EXPECT_FLOAT_EQ (engine->params[0].value, 0.5f);
}

TEST_F (ParameterPush, PrepareArgumentsReachTheEngine)
{
    processor->prepareToPlay (48000.0, 256);
    ASSERT_EQ (engine->prepares.size(), 1u);
    const auto& p = engine->prepares[0];
    EXPECT_EQ (p.rate, 48000.0);
    EXPECT_EQ (p.block, 256);
    EXPECT_EQ (p.ins, 2);
    EXPECT_EQ (p.outs, 2);
    EXPECT_EQ (p.main, 2);
    EXPECT_EQ (p.second, 0);
    EXPECT_EQ (processor->getLatencySamples(), 0);
}

TEST_F (ParameterPush, ConfigurationChangeHandsOverEveryParameterInOrder)
{
    struct Case { const char* what; double rate; int block; bool pushesAll; };
    // Cases run on one processor in order, so "rate changed" keeps the block of 256 from the case
    // before it and only the rate differs; a rate one relative epsilon away counts as unchanged.
    const Case cases[] = {
        { "same configuration", 44100.0, 512, false },
        { "rate within one epsilon", 44100.0 * (1.0 + 2.220446049250313e-16), 512, false },
        { "block size changed", 44100.0, 256, true },
        { "rate changed", 48000.0, 256, true },
    };

    processor->prepareToPlay (44100.0, 512);
    processBlock();

    for (const auto& c : cases)
    {
        engine->params.clear();
        processor->prepareToPlay (c.rate, c.block);
        processBlock();

        if (c.pushesAll)
            EXPECT_EQ (pushedIndices(), (std::vector<int32_t> { 0, 1, 2, 3, 4 })) << c.what;
        else
            EXPECT_TRUE (engine->params.empty()) << c.what;
    }
}

TEST_F (ParameterPush, RawValuesInEachParametersOwnRange)
{
    processor->prepareToPlay (44100.0, 512);
    processor->prepareToPlay (44100.0, 128); // changed: everything is handed over
    processBlock();
    ASSERT_EQ (engine->params.size(), 5u);
    // Values arrive raw, in each parameter's own range, such as Damper 4 and Mix 0.166, not
    // normalised.
    const float expected[] = { 1.0f, 0.1f, 4.0f, 0.0f, 0.166f };
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (engine->params[(size_t) i].value, expected[i]) << i;
}

TEST_F (ParameterPush, CreepingValueArrivesOnceTheDistanceReachesTheThreshold)
{
    processor->prepareToPlay (44100.0, 512);
    processBlock();

    auto& mix = param ("Mix");
    float v = 0.166f;
    int blocksUntilPushed = 0;

    for (; blocksUntilPushed < 10 && engine->params.empty(); ++blocksUntilPushed)
    {
        // Each block moves Mix by 0.00003: after three blocks the distance is 0.00009, under the
        // 0.0001 threshold; the fourth makes it 0.00012, the push happens and the loop stops
        // because the log is no longer empty.
        v += 0.00003f;
        mix.setValueNotifyingHost (v);
        processBlock();
    }

    ASSERT_EQ (engine->params.size(), 1u);
    EXPECT_EQ (blocksUntilPushed, 4); // 4 x 0.00003 is the first step at or beyond 0.0001
    // The bound is 0.0001 as a float, a hair below the decimal value.
    EXPECT_GE (std::abs (engine->params[0].value - 0.166f), 9.999999747378752e-05f);
}

TEST_F (ParameterPush, BypassedBlocksHandOverNothingAndKeepTheBuffer)
{
    processor->prepareToPlay (44100.0, 64);
    processBlock();
    // Delay moves before the bypassed block; that block pushes nothing, but the move is kept and
    // reaches the engine, as index 3, with the next normal block.
    param ("Delay").setValueNotifyingHost (0.5f);

    juce::AudioBuffer<double> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->processBlockBypassed (buffer, midi);

    EXPECT_TRUE (engine->params.empty());
    // The first entry is the earlier normal block; the second is the bypassed double-precision
    // one.
    ASSERT_EQ (engine->blocks.size(), 2u);
    EXPECT_TRUE (engine->blocks[1].bypassed);
    EXPECT_TRUE (engine->blocks[1].isDouble);

    processBlock();
    ASSERT_EQ (engine->params.size(), 1u);
    EXPECT_EQ (engine->params[0].index, 3);
}

TEST_F (ParameterPush, EmptyBlockStillPushesAndProcessesInPlace)
{
    processor->prepareToPlay (44100.0, 64);
    param ("Mix").setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, 0);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);

    EXPECT_FALSE (processor->suppressProgramChange.load());
    ASSERT_EQ (engine->blocks.size(), 1u);
    EXPECT_EQ (engine->blocks[0].numSamples, 0);
    // Equal pointers show the zero-length block got the same buffer as input and output.
    EXPECT_EQ (engine->blocks[0].inputs, engine->blocks[0].outputs);
    EXPECT_EQ (engine->params.size(), 1u);
}

TEST_F (ParameterPush, ParameterChangedFollowsEachHandOver)
{
    struct Hooked : Orv::TarvexProcessor
    {
        std::vector<int32_t> changed;
        void parameterChanged (int32_t index, float) override { changed.push_back (index); }
    };

    auto* hookedEngine = new RecordingDsp();
    auto hooked = std::make_unique<Hooked>();
    // Set up by hand rather than through the factory, so that this subclass's parameterChanged is
    // the one called.
    hooked->dsp = hookedEngine;
    hooked->createParameters();
    hooked->valueTreeState.state = juce::ValueTree ("OK");
    hooked->prepareToPlay (44100.0, 64);
    // The second switch-on changes the rate, so the next block hands over all five values, each
    // followed by parameterChanged in index order.
    hooked->prepareToPlay (96000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    hooked->processBlock (buffer, midi);
    EXPECT_EQ (hooked->changed, (std::vector<int32_t> { 0, 1, 2, 3, 4 }));
}

} // namespace
