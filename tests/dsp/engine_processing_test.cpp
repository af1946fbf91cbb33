// The engine's block processing: Power and Mix, channel layouts, precisions, long and empty blocks, bad input,
// parameter mappings, the meter, and what a prepare keeps or rebuilds.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace enginetest;

namespace
{

// Creates an engine with the test responses loaded and prepares it at the given rate, block size
// and channel counts, passing the input count again as the fifth argument. The responses live in a
// function-local static, so they are built once and shared by every engine made here.
std::unique_ptr<Orv::TarvexDsp> makeEngine (double fs, int32_t block, int32_t ins, int32_t outs)
{
    static const TestResponses irs;
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*dsp);
    dsp->prepareToPlay (fs, block, ins, outs, ins, 0);
    return dsp;
}

// Seeds run 100, 101, … per channel, so the channels differ from one another while each call with
// the same count and length yields the same signals.
std::vector<std::vector<double>> noiseChannels (int count, size_t length)
{
    std::vector<std::vector<double>> x;
    for (int c = 0; c < count; ++c)
        x.push_back (noise (length, 100u + (unsigned) c));
    return x;
}

// Mix 0 and a re-prepare mean the output from the first sample is a fixed multiple of the input.
// That allows a tolerance of 1e-14 in double precision.
TEST (EngineMix, MixZeroGivesTheDryInputRaisedByTheSendGainSquared)
{
    auto dsp = makeEngine (44100.0, 512, 2, 2);
    dsp->setParameter (4, 0.0f);
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0); // unchanged: the smoothers jump to their targets
    const auto in = noiseChannels (2, 60000);
    const auto out = runEngine<double> (*dsp, in, 2, { 512 }, {});
    // Every sample of both channels is checked, including the first block, which a smoother that
    // had not jumped would have disturbed.
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[0].size(); ++i)
            ASSERT_NEAR (out[(size_t) ch][i], 1.0504425579209997 * in[(size_t) ch][i], 1e-14) << ch << " " << i;
}

// Power goes off at sample 2·44100/512·512 = 172·512 = 88064, a block boundary, after two seconds
// of default processing.
TEST (EnginePower, OffGivesTheDryInputAndGlidesThere)
{
    auto dsp = makeEngine (44100.0, 512, 2, 2);
    dsp->setParameter (4, 1.0f);
    const auto in = noiseChannels (2, 44100 * 3);
    const int64_t off = 2 * 44100 / 512 * 512;
    const auto out = runEngine<float> (*dsp, in, 2, { 512 }, { { off, 0, 0.0f } });
    EXPECT_EQ (dsp->getMeterValue (0), 0.0) << "the meter reads 0 as soon as Power is off";
    // The first ten samples after the switch still differ from the input by more than 1e-3.
    EXPECT_GT (largestDifference (out[0], in[0], (size_t) off, (size_t) off + 10), 1e-3) << "a glide, not a jump";
    const size_t settled = (size_t) off + 22050; // ten time constants
    EXPECT_LT (largestDifference (out[0], in[0], settled), 1e-4);
    EXPECT_LT (largestDifference (out[1], in[1], settled), 1e-4);

    // Once settled (or after a prepare lets the smoothers jump) the output is the input exactly.
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    // After the prepare, Power is off from the start. A float run converts the input to float, so
    // the exact expectation is the input rounded through float.
    const auto exact = runEngine<float> (*dsp, in, 2, { 512 }, {});
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[0].size(); ++i)
            ASSERT_EQ (exact[(size_t) ch][i], (double) (float) in[(size_t) ch][i]);
}

TEST (EngineChannels, MonoFeedsBothOutputsWhichDifferOnlyByTheirWetSide)
{
    // With one input and two outputs, the prepare turns on mono-to-stereo and gives the pre-delay
    // buffer two channels.
    auto dsp = makeEngine (44100.0, 512, 1, 2);
    EXPECT_TRUE (dsp->monoToStereo);
    EXPECT_EQ (dsp->preDelayBuffer->numChannels, 2);
    // Mix 0 is set before the re-prepare so that Mix starts at 0 rather than gliding there.
    dsp->setParameter (4, 0.0f);
    dsp->prepareToPlay (44100.0, 512, 1, 2, 1, 0);
    // The host buffer's second channel is an output only: whatever it holds is not read.
    const auto in = noiseChannels (1, 20000);
    // The second host channel is filled with unrelated noise. The assertions below show that none
    // of it reaches either output.
    std::vector<std::vector<double>> withJunk = { in[0], noise (20000, 999u, 3.0) };
    const auto out = runEngine<float> (*dsp, withJunk, 2, { 512 }, {});
    for (size_t i = 0; i < in[0].size(); ++i)
    {
        // The float tolerance of 1e-6 replaces the 1e-14 used by the double test above.
        ASSERT_NEAR (out[0][i], 1.0504425579209997 * in[0][i], 1e-6);
        // Both outputs are exactly equal: each takes its dry part from the single input, and with
        // Mix 0 no wet part is heard.
        ASSERT_EQ (out[0][i], out[1][i]);
    }

    // A second engine, fully wet without a re-prepare, is measured only after sample 50000, once
    // Mix has glided to 1.
    auto wet = makeEngine (44100.0, 512, 1, 2);
    wet->setParameter (4, 1.0f);
    const auto wetOut = runEngine<float> (*wet, noiseChannels (1, 60000), 2, { 512 }, {});
    EXPECT_GT (peak (wetOut[0], 50000), 1e-3);
    EXPECT_GT (peak (wetOut[1], 50000), 1e-3);
    // From sample 50000 on, the two outputs must differ by more than 1e-3, so one shared wet
    // signal cannot explain them.
    EXPECT_GT (largestDifference (wetOut[0], wetOut[1], 50000), 1e-3) << "the short responses differ";
}

TEST (EngineChannels, StereoSendIsTheMeanOfBothInputsAndEachOutputMixesItsOwnDry)
{
    // This engine runs with the default Mix, which stays at the start value 0.166 because no
    // change is made.
    auto dsp = makeEngine (44100.0, 512, 2, 2);
    const auto x = noise (70000, 5u);
    std::vector<double> minus (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        minus[i] = -x[i];
    // Opposite inputs cancel in the send, so no reverb at all: only the dry part of the default mix remains.
    const auto out = runEngine<double> (*dsp, { x, minus }, 2, { 512 }, {});
    // This is the float start value widened to double, the same value that a rebuild restores in
    // the prepare test further down.
    const double mix = (double) 0.166f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // With x and −x the send is zero, so only the dry terms remain. The expression equals
        // G·G·x·(1 − mix), about 0.834·G·G·x.
        const double expected = G * ((-G * x[i]) * mix + G * x[i]);
        ASSERT_NEAR (out[0][i], expected, 1e-12);
        // The right output is the exact negation, since its dry input is −x.
        ASSERT_NEAR (out[1][i], -expected, 1e-12);
    }
}

TEST (EngineChannels, MonoToMonoReverberates)
{
    // Mono in, mono out, with a 256-sample block, exercises the layout without mono-to-stereo.
    auto dsp = makeEngine (44100.0, 256, 1, 1);
    dsp->setParameter (4, 1.0f);
    const auto out = runEngine<float> (*dsp, noiseChannels (1, 60000), 1, { 256 }, {});
    EXPECT_GT (peak (out[0], 50000), 1e-3);
    for (double v : out[0])
        ASSERT_TRUE (std::isfinite (v));
}

TEST (EnginePrecision, FloatAndDoubleProcessingAgreeToFloatPrecision)
{
    const auto in = noiseChannels (2, 110000);
    // Mix 0.8 and Delay 0.5 arrive at once, and a Damper change to 8 arrives with the second
    // block. The comparison therefore spans a debounced switch.
    const std::vector<ParameterChange> changes = { { 0, 4, 0.8f }, { 0, 3, 0.5f }, { 512, 2, 8.0f } };
    auto a = makeEngine (44100.0, 512, 2, 2);
    auto b = makeEngine (44100.0, 512, 2, 2);
    const auto single = runEngine<float> (*a, in, 2, { 512 }, changes);
    const auto twice = runEngine<double> (*b, in, 2, { 512 }, changes);
    // The allowed difference is relative: 1e-6 of the double run's peak on each channel.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LT (largestDifference (single[(size_t) ch], twice[(size_t) ch]), 1e-6 * peak (twice[(size_t) ch]));
}

TEST (EngineBlocks, ALongerBlockThanPreparedIsProcessedInPartsThatFit)
{
    // The length is 61440 samples, exactly 30 cycles of the 2048-sample call pattern used by both
    // engines.
    const auto in = noiseChannels (2, 4 * 512 * 30);
    auto whole = makeEngine (44100.0, 512, 2, 2);
    auto parts = makeEngine (44100.0, 512, 2, 2);
    // A 1553-sample call, longer than the prepared 512, must give what three 512-sample calls and
    // a 17-sample call give. The 495-sample call then returns both to 512-sample alignment.
    const auto a = runEngine<float> (*whole, in, 2, { 3 * 512 + 17, 512 - 17 }, {});
    const auto b = runEngine<float> (*parts, in, 2, { 512, 512, 512, 17, 512 - 17 }, {});
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[0].size(); ++i)
            ASSERT_EQ (a[(size_t) ch][i], b[(size_t) ch][i]) << ch << " " << i;
}

TEST (EngineBlocks, AnEmptyBlockLeavesTheDebounceButStillCarriesOutAPendingReload)
{
    // Each channel is 65536 zero floats on the stack, and one array serves as input and output.
    // The content does not matter to the slot and reload state being checked.
    float left[65536] = {}, right[65536] = {};
    float* channels[] = { left, right };
    {
        auto dsp = makeEngine (44100.0, 512, 2, 2);
        // One block is processed first so that the Damper value below does not arrive with the
        // first block, where it would load without debouncing.
        dsp->process (512, channels, channels);
        dsp->setParameter (2, 6.0f);
        for (int b = 0; b < 95; ++b)
            dsp->process (512, channels, channels);
        // After 95 blocks the count reads 96.
        EXPECT_EQ (dsp->damperPending, 96);
        // An empty call leaves the count unchanged, so an empty call does not stand for a block.
        dsp->process (0, channels, channels);
        EXPECT_EQ (dsp->damperPending, 96);
        // The next full block is the 96th counted from the one the value arrived in, and it
        // switches to slot 1.
        dsp->process (512, channels, channels);
        EXPECT_EQ (dsp->activeSlot, 1);
    }
    {
        // Blocks beyond the debounce limit switch at the end of the block the value arrives in; half of the
        // reload is then left for the start of the next call, even an empty one.
        auto dsp = makeEngine (44100.0, 65536, 2, 2);
        // Again one block comes first so that the Damper value is not taken as a first-block
        // value.
        dsp->process (65536, channels, channels);
        dsp->setParameter (2, 6.0f);
        dsp->process (65536, channels, channels);
        ASSERT_EQ (dsp->activeSlot, 1);
        EXPECT_TRUE (dsp->reloadPending);
        // The zero-length call still carries out the pending half of the reload.
        dsp->process (0, channels, channels);
        EXPECT_FALSE (dsp->reloadPending);
    }
}

// One non-finite or out-of-range value per case, with the precision that the engine processes in.
struct BadSample
{
    const char* name;
    double value;
    bool doublePrecision;
};

void PrintTo (const BadSample& c, std::ostream* os) { *os << c.name; }

class EngineBadInput : public ::testing::TestWithParam<BadSample>
{
};

TEST_P (EngineBadInput, TheWetSendTakesItAsSilenceAndTheDryPathKeepsIt)
{
    // Each case runs twice: once with the bad sample at index 30011 of the left input, once with a
    // zero there instead.
    const auto bad = GetParam();
    auto in = noiseChannels (2, 70000);
    const size_t at = 30011;
    auto zeroed = in;
    zeroed[0][at] = 0.0;
    in[0][at] = bad.value;
    const std::vector<ParameterChange> changes = { { 0, 4, 0.7f } };
    auto a = makeEngine (44100.0, 512, 2, 2);
    auto b = makeEngine (44100.0, 512, 2, 2);
    const auto withBad = bad.doublePrecision ? runEngine<double> (*a, in, 2, { 512 }, changes)
                                             : runEngine<float> (*a, in, 2, { 512 }, changes);
    const auto withZero = bad.doublePrecision ? runEngine<double> (*b, zeroed, 2, { 512 }, changes)
                                              : runEngine<float> (*b, zeroed, 2, { 512 }, changes);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < in[0].size(); ++i)
        {
            if (ch == 0 && i == at)
            {
                // At the bad sample itself, the output must be non-finite or above 1e10 in size,
                // because the dry path passes the value on.
                EXPECT_FALSE (std::isfinite (withBad[0][i]) && std::abs (withBad[0][i]) < 1e10)
                    << "the dry path carries the sample as it is";
                continue;
            }
            // Every other sample, on both channels and through the whole reverb tail, must match
            // the zeroed run exactly.
            ASSERT_EQ (withBad[(size_t) ch][i], withZero[(size_t) ch][i]) << ch << " " << i;
        }
    EXPECT_TRUE (std::isfinite (a->getMeterValue (0)));
    // The meter must also read as it would for the zeroed input, within 0.1%.
    EXPECT_NEAR (a->getMeterValue (0), b->getMeterValue (0), 1e-3 * b->getMeterValue (0));
}

// 1e300 and −infinity appear only in double precision: 1e300 lies beyond float's range.
INSTANTIATE_TEST_SUITE_P (Samples, EngineBadInput,
                          ::testing::Values (BadSample { "NaN", std::numeric_limits<double>::quiet_NaN(), false },
                                             BadSample { "Infinity", std::numeric_limits<double>::infinity(), false },
                                             BadSample { "MinusInfinityDouble", -std::numeric_limits<double>::infinity(), true },
                                             BadSample { "BeyondFloatRange", 1e300, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// One value repeated over a run of samples. It is meant to overflow the filters' intermediate
// values without being non-finite itself.
struct LoudInput
{
    const char* name;
    double value;
    size_t length; // samples from `at` on, on the left input
    bool doublePrecision;
};

void PrintTo (const LoudInput& c, std::ostream* os) { *os << c.name; }

class EngineLoudInput : public ::testing::TestWithParam<LoudInput>
{
};

// Checks the two state values per entry of all four biquad sections' state, and all four history
// values of the meter filter.
bool statesFinite (const Orv::TarvexDsp& dsp)
{
    bool finite = true;
    for (const auto* section : { &dsp.bassCutSection, &dsp.lowShelfSection, &dsp.peakSection, &dsp.highShelfSection })
        for (const auto& s : section->state)
            finite = finite && std::isfinite (s[0]) && std::isfinite (s[1]);
    const auto& m = dsp.meterFilter;
    return finite && std::isfinite (m.x1) && std::isfinite (m.x2) && std::isfinite (m.y1) && std::isfinite (m.y2);
}

TEST_P (EngineLoudInput, LeavesTheStatesFiniteAndTheReverbAsBeforeOnceRungOut)
{
    const auto loud = GetParam();
    // `at` is 15360, the start of block 30. nextBlock rounds the end of the loud run up to a block
    // boundary. With length 1 it is 16384; with length 512 it is 15872; with length 700, which
    // spans two blocks, it is 16384.
    const size_t at = 30 * 512, nextBlock = (at + loud.length + 511) / 512 * 512;
    const auto in = noiseChannels (2, 44100 * 2);
    auto withLoud = in;
    std::fill (withLoud[0].begin() + (long) at, withLoud[0].begin() + (long) (at + loud.length), loud.value);

    const std::vector<ParameterChange> changes = { { 0, 4, 0.7f } };
    auto a = makeEngine (44100.0, 512, 2, 2);
    auto b = makeEngine (44100.0, 512, 2, 2);
    // Up to the block after the loud one, then the rest.
    const std::vector<std::vector<double>> first = { { withLoud[0].begin(), withLoud[0].begin() + (long) nextBlock + 512 },
                                                     { withLoud[1].begin(), withLoud[1].begin() + (long) nextBlock + 512 } };
    const std::vector<std::vector<double>> rest = { { withLoud[0].begin() + (long) nextBlock + 512, withLoud[0].end() },
                                                    { withLoud[1].begin() + (long) nextBlock + 512, withLoud[1].end() } };
    auto run = [&] (Orv::TarvexDsp& dsp, const std::vector<std::vector<double>>& x, const std::vector<ParameterChange>& c) {
        return loud.doublePrecision ? runEngine<double> (dsp, x, 2, { 512 }, c) : runEngine<float> (dsp, x, 2, { 512 }, c);
    };
    // The loud samples are fed here, and the checks that follow cover the states and the meter
    // after this run.
    const auto head = run (*a, first, changes);
    EXPECT_TRUE (statesFinite (*a));
    EXPECT_TRUE (std::isfinite (a->getMeterValue (0))) << "one block after the loud one";
    // Output is checked from nextBlock onward only. The loud block itself may carry the huge value
    // on its dry path.
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = nextBlock; i < first[0].size(); ++i)
            ASSERT_TRUE (std::isfinite (head[(size_t) ch][i])) << ch << " " << i;

    const auto tail = run (*a, rest, {});
    const auto quiet = run (*b, in, changes);
    // The test responses ring for less than 0.6 s; a second after the loud input only the common signal remains.
    const size_t from = at + 44100 - (nextBlock + 512);
    for (int ch = 0; ch < 2; ++ch)
    {
        const std::vector<double> quietTail (quiet[(size_t) ch].begin() + (long) (nextBlock + 512), quiet[(size_t) ch].end());
        // The check needs a match within 1e-7 of the quiet run's peak over the same span, so no
        // trace of the loud input may remain in the reverb.
        EXPECT_LT (largestDifference (tail[(size_t) ch], quietTail, from), 1e-7 * peak (quietTail, from)) << ch;
    }
    EXPECT_NEAR (a->getMeterValue (0), b->getMeterValue (0), 1e-3 * b->getMeterValue (0));
}

// The last double case, 3e38 over 700 samples, spans two blocks.
INSTANTIATE_TEST_SUITE_P (
    Samples, EngineLoudInput,
    ::testing::Values (LoudInput { "LargestFloat", 3.4028234663852886e38, 1, false },
                       LoudInput { "DcBlock", 5e34, 512, false },
                       LoudInput { "NegativeFloatDcBlock", -3e38, 512, false },
                       LoudInput { "LargestDouble", 1.7976931348623157e308, 1, true },
                       LoudInput { "NegativeDoubleDcBlock", -1.7e308, 512, true },
                       LoudInput { "FloatRangeInDouble", 3e38, 700, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (EngineParameters, MappingsOfBassCutDelayAndOutOfRangeIndices)
{
    auto dsp = makeEngine (44100.0, 512, 2, 2);

    dsp->setParameter (1, 0.5f);
    // BassCut 0.5 must give exactly the coefficients that designBassCut gives for 505 Hz at 44.1
    // kHz.
    const auto k = Orv::designBassCut (505.0, 44100.0);
    EXPECT_DOUBLE_EQ (dsp->bassCutSection.b0, k.b0);
    EXPECT_DOUBLE_EQ (dsp->bassCutSection.a1, k.a1);
    EXPECT_DOUBLE_EQ (dsp->bassCutSection.a2, k.a2);

    // Pairs of raw Delay value and expected milliseconds. 0.1 follows a linear law, 3.03 ms per
    // unit; 0.5 and 0.33 follow the exponential law; 1 and 0 are the ends.
    const std::pair<float, double> delays[] = { { 1.0f, 500.0 }, { 0.5f, 0.0468 * std::exp (9.2755 * 0.5) },
                                                { 0.1f, 3.03 * (double) 0.1f },
                                                { 0.33f, 0.0468 * std::exp (9.2755 * (double) 0.33f) },
                                                { 0.0f, 0.0 } };
    for (const auto& [raw, ms] : delays)
    {
        dsp->setParameter (3, raw);
        // Target 2 is the Delay in samples, ms × 44.1 at this rate. Raw 1 gives 22050.
        EXPECT_NEAR (dsp->smoothedTarget[2], 44.1 * ms, 1e-9) << raw;
    }
    dsp->setParameter (3, 0.33f);
    EXPECT_NEAR (dsp->smoothedTarget[2] / 44.1, 0.99904, 1e-4) << "0.33 as a float lies above 0.33";

    // Targets 0, 2 and 4 and the BassCut coefficient are recorded so that the ignored calls below
    // can be shown to leave them unchanged.
    const double targets[] = { dsp->smoothedTarget[0], dsp->smoothedTarget[2], dsp->smoothedTarget[4] };
    const double b0 = dsp->bassCutSection.b0;
    // Indices 5, −1 and 1000 are outside 0–4 and must be ignored.
    for (int index : { 5, -1, 1000 })
        dsp->setParameter (index, 0.77f);
    // A value that is not a number changes nothing either: it would stay in the smoothers and filters.
    for (int index = 0; index < 5; ++index)
        dsp->setParameter (index, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (dsp->smoothedTarget[0], targets[0]);
    EXPECT_EQ (dsp->smoothedTarget[2], targets[1]);
    EXPECT_EQ (dsp->smoothedTarget[4], targets[2]);
    EXPECT_EQ (dsp->bassCutSection.b0, b0);
    // Power stays on, even though a NaN was given for index 0.
    EXPECT_TRUE (dsp->powerOn);
}

TEST (EngineMeter, FollowsTheMixedSignalOnChannelZeroWhilePowerIsOn)
{
    auto dsp = makeEngine (44100.0, 512, 2, 2);
    // The engine reports no latency, and the meter starts at 0 after a prepare.
    EXPECT_EQ (dsp->latencySamples, 0);
    EXPECT_EQ (dsp->getMeterValue (0), 0.0);
    runEngine<float> (*dsp, noiseChannels (2, 44100), 2, { 512 }, {});
    const double level = dsp->getMeterValue (0);
    EXPECT_GT (level, 0.1);
    EXPECT_TRUE (std::isfinite (level));
    // Only channel 0 has a meter. Channel 1, a negative index and output value 0 all read 0.
    EXPECT_EQ (dsp->getMeterValue (1), 0.0);
    EXPECT_EQ (dsp->getMeterValue (-1), 0.0);
    EXPECT_EQ (dsp->getOutputValue (0), 0.0);
    // The filter's fed-back output stays within 0 to 1.
    EXPECT_GE (dsp->meterFilter.y1, 0.0);
    EXPECT_LE (dsp->meterFilter.y1, 1.0);

    // Loud input: the published value may pass 1 for a moment, the fed-back history never does.
    runEngine<float> (*dsp, { std::vector<double> (4410, 1.0), std::vector<double> (4410, 1.0) }, 2, { 512 }, {});
    // One-tenth of a second of full-scale DC on both inputs still leaves the history at or below
    // 1.
    EXPECT_LE (dsp->meterFilter.y1, 1.0);

    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    EXPECT_EQ (dsp->getMeterValue (0), 0.0) << "a prepare clears the meter";
}

TEST (EngineTail, AnImpulseSoundsAfterTheSilentStartAndThePreDelayAndThenDecays)
{
    // The recorded responses, fully wet, with the longest pre-delay.
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    // No responses are loaded, so the engine's built-in ones are used.
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    dsp->setParameter (4, 1.0f);
    dsp->setParameter (3, 1.0f);
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0); // unchanged: Mix and Delay jump to their targets
    // Full Delay is 500 ms, which is 22050 samples at 44.1 kHz.
    ASSERT_EQ (dsp->smoothedCurrent[2], 22050.0);

    std::vector<double> impulse (44100 * 4, 0.0);
    impulse[0] = 1.0;
    const auto out = runEngine<float> (*dsp, { impulse, impulse }, 2, { 512 }, {});
    const size_t silentUntil = 4410 + 22050; // 0.1 s of fade-in silence, then 0.5 s of pre-delay
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& y = out[(size_t) ch];
        // The output is exactly zero through the fade-in and the pre-delay.
        EXPECT_EQ (peak (y, 0, silentUntil + 1), 0.0) << ch;
        auto energy = [&] (size_t from, size_t to) {
            double e = 0.0;
            for (size_t i = from; i < to; ++i)
                e += y[i] * y[i];
            return e;
        };
        // Energy in the first second after the silence must exceed the energy in the third second
        // by more than two to one.
        const double early = energy (silentUntil + 1, silentUntil + 44100);
        const double late = energy (silentUntil + 88200, silentUntil + 132300);
        EXPECT_GT (early, 1e-6) << ch;
        EXPECT_LT (late, 0.5 * early) << ch;
    }
}

TEST (EngineBypass, BypassedBlocksAreLeftUntouched)
{
    auto dsp = makeEngine (44100.0, 64, 2, 2);
    // The bypass call must write nothing: the constants survive exactly.
    std::vector<float> left (64, 0.25f), right (64, -0.5f);
    float* channels[] = { left.data(), right.data() };
    dsp->processBypassed (64, channels, channels);
    for (size_t i = 0; i < 64; ++i)
        ASSERT_TRUE (left[i] == 0.25f && right[i] == -0.5f);
}

template <typename Sample>
void bypassedBlocksRunTheReverbUnheard (int32_t ins, int32_t outs)
{
    // One engine bypassed in the middle, in calls of every size, and one never bypassed: they agree exactly
    // afterwards, and the bypassed calls leave the buffer as it was.
    const auto in = noiseChannels (ins, 40000);
    const std::vector<ParameterChange> changes = { { 0, 4, 1.0f }, { 0, 3, 0.4f } };
    // Call sizes cycle through 256, 700 (longer than the prepared 256), 0, 1, 255 and 256,
    // totalling 1468 per cycle.
    const std::vector<int32_t> calls = { 256, 700, 0, 1, 255, 256 };
    auto a = makeEngine (44100.0, 256, ins, outs);
    auto b = makeEngine (44100.0, 256, ins, outs);
    const auto reference = runEngine<Sample> (*b, in, outs, calls, changes);

    for (const auto& c : changes)
        a->setParameter (c.index, c.value);
    // Mono to stereo needs a second host channel as an output. It starts at zero and is not an
    // input.
    const auto numChannels = (size_t) std::max (ins, outs);
    std::vector<std::vector<Sample>> buffer (numChannels, std::vector<Sample> (in[0].size(), Sample (0)));
    for (size_t c = 0; c < (size_t) ins; ++c)
        std::copy (in[c].begin(), in[c].end(), buffer[c].begin());
    const auto original = buffer;
    std::vector<Sample*> pointers (numChannels);
    size_t position = 0;
    for (int call = 0; position < in[0].size(); ++call)
    {
        // Bypass covers every call that starts from 10000 up to but not including 30000. The last
        // such call starts at 29616 with 700 samples and ends at 30316.
        const bool bypassed = position >= 10000 && position < 30000;
        // The call size is clipped to the samples that remain.
        const auto n = std::min ((size_t) calls[(size_t) call % calls.size()], in[0].size() - position);
        for (size_t c = 0; c < numChannels; ++c)
            pointers[c] = buffer[c].data() + position;
        if (bypassed)
            a->processBypassed ((int32_t) n, pointers.data(), pointers.data());
        else
            a->process ((int32_t) n, pointers.data(), pointers.data());
        if (bypassed)
            for (size_t c = 0; c < numChannels; ++c)
                for (size_t i = position; i < position + n; ++i)
                    ASSERT_EQ (buffer[c][i], original[c][i]) << "bypassed, channel " << c << " sample " << i;
        position += n;
    }
    // From 30700 on, past every bypassed sample, the output must equal the never-bypassed engine's
    // output exactly.
    for (size_t c = 0; c < (size_t) outs; ++c)
        for (size_t i = 30700; i < in[0].size(); ++i)
            ASSERT_EQ ((double) buffer[c][i], reference[c][i]) << "channel " << c << " sample " << i;
    // A silent reference would make the equality above hold trivially.
    EXPECT_GT (peak (reference[0], 30700), 1e-3);
}

TEST (EngineBypass, BypassedBlocksRunTheReverbUnheard)
{
    bypassedBlocksRunTheReverbUnheard<float> (2, 2);
    bypassedBlocksRunTheReverbUnheard<double> (1, 2);
    bypassedBlocksRunTheReverbUnheard<float> (1, 1);
}

TEST (EnginePrepare, AnUnchangedConfigurationKeepsSlotResponseAndTail)
{
    auto dsp = makeEngine (44100.0, 512, 2, 2);
    // Damper 7 is set before the first block, so it loads into slot 0 without a switch.
    dsp->setParameter (2, 7.0f);
    dsp->setParameter (4, 1.0f);
    runEngine<float> (*dsp, noiseChannels (2, 60 * 512), 2, { 512 }, {});
    ASSERT_EQ (dsp->activeSlot, 0);

    // A prepare with the same configuration keeps the slot, the loaded response and the Mix that
    // has already glided.
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    EXPECT_EQ (dsp->activeSlot, 0);
    EXPECT_EQ (dsp->damperIrIndex, 7);
    EXPECT_EQ (dsp->smoothedCurrent[4], 1.0);
    // The tail goes on after the prepare: the convolvers' history is kept.
    const auto tail = runEngine<float> (*dsp, { std::vector<double> (4096, 0.0), std::vector<double> (4096, 0.0) }, 2,
                                        { 512 }, {});
    EXPECT_GT (peak (tail[0]), 1e-3);
    // The second block after the prepare debounces again.
    dsp->setParameter (2, 2.0f);
    EXPECT_EQ (dsp->activeSlot, 0);
    EXPECT_EQ (dsp->damperIrIndex, 7);
}

TEST (EnginePrepare, AChangedBlockSizeRebuildsAndStartsAgainFromResponseFour)
{
    auto dsp = makeEngine (44100.0, 512, 2, 2);
    EXPECT_EQ (dsp->headBlockSize, 512u);
    EXPECT_EQ (dsp->tailBlockSize, 8192u);
    dsp->setParameter (2, 7.0f);
    dsp->setParameter (3, 0.8f);
    runEngine<float> (*dsp, noiseChannels (2, 2048), 2, { 512 }, {});

    // Each entry pairs a block size with the expected head and tail sizes. 1000 gives head 1024, 1
    // gives 1, and 8192 gives a 16384 tail; otherwise the tail is 8192.
    const std::tuple<int32_t, size_t, size_t> sizes[] = { { 8192, 8192, 16384 }, { 1000, 1024, 8192 }, { 1, 1, 8192 } };
    for (const auto& [block, head, tail] : sizes)
    {
        dsp->prepareToPlay (44100.0, block, 2, 2, 2, 0);
        EXPECT_EQ (dsp->headBlockSize, head);
        EXPECT_EQ (dsp->tailBlockSize, tail);
        EXPECT_EQ (dsp->activeSlot, 0);
        EXPECT_EQ (dsp->damperIrIndex, 4);
        // The fade-in restarts 4410 samples before zero, which is 0.1 s at 44.1 kHz.
        EXPECT_EQ (dsp->fadeInPosition[0], -4410.0);
        EXPECT_EQ (dsp->smoothedCurrent[2], 0.0) << "the start values again: no pre-delay";
        EXPECT_EQ (dsp->smoothedCurrent[4], (double) 0.166f);
        // The input copies are resized to the new block size.
        EXPECT_EQ (dsp->inputCopies[0].size(), (size_t) block);
    }
    dsp->setParameter (2, 7.0f); // handed over in the first block after the rebuild: loaded into the rebuilt slot
    EXPECT_EQ (dsp->activeSlot, 0);
    EXPECT_EQ (dsp->damperIrIndex, 7);
}

struct RateCase
{
    double rate;
    double baseRate;
    int32_t down, up;
    double rateGain;
};

void PrintTo (const RateCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

class EngineRates : public ::testing::TestWithParam<RateCase>
{
};

// Checks the base rate, the resampling factors, the gain and the damper length that the prepare
// picks for each rate.
TEST_P (EngineRates, PreparesTheSetAndProcessesWithFiniteOutput)
{
    const auto test = GetParam();
    auto dsp = makeEngine (test.rate, 512, 2, 2);
    EXPECT_EQ (dsp->baseRate, test.baseRate);
    EXPECT_EQ (dsp->resampleDown, test.down);
    EXPECT_EQ (dsp->resampleUp, test.up);
    EXPECT_EQ (dsp->rateGain, test.rateGain);
    // The damper length scales by up/down. With down 1 it is only multiplied, as at 88200, where
    // it doubles.
    const size_t expected = test.down >= 2 ? TestResponses::damperLength (0) * (size_t) test.up / (size_t) test.down
                                           : TestResponses::damperLength (0) * (size_t) test.up;
    EXPECT_EQ (dsp->damperIrLengths[0], expected);

    dsp->setParameter (4, 1.0f);
    dsp->setParameter (3, 1.0f);
    // 1.3 s of noise is used, and the wet signal is required after 1.2 s, past the full 500 ms
    // pre-delay.
    const auto out = runEngine<float> (*dsp, noiseChannels (2, (size_t) (1.3 * test.rate)), 2, { 512 }, {});
    for (const auto& channel : out)
        for (double v : channel)
            ASSERT_TRUE (std::isfinite (v));
    EXPECT_GT (peak (out[0], (size_t) (1.2 * test.rate)), 1e-4);
}

// The factors follow the bases: 32000 is 48000·2/3, and 8000 is 48000/6. 47999 is run at 48000
// without resampling.
INSTANTIATE_TEST_SUITE_P (
    Rates, EngineRates,
    ::testing::Values (RateCase { 22050.0, 44100.0, 2, 1, 1.0 }, RateCase { 32000.0, 48000.0, 3, 2, 1.0 },
                       RateCase { 44100.0, 44100.0, 1, 1, 1.0 }, RateCase { 47999.0, 48000.0, 1, 1, 1.0 },
                       RateCase { 48000.0, 48000.0, 1, 1, 0.6894455931709226 },
                       RateCase { 88200.0, 44100.0, 1, 2, 0.24266100950824154 },
                       RateCase { 96000.0, 48000.0, 1, 2, 0.1798870915128788 },
                       RateCase { 192000.0, 48000.0, 1, 4, 0.04786300923226385 },
                       RateCase { 8000.0, 48000.0, 6, 1, 1.0 }),
    [] (const auto& info) { return std::to_string ((int) info.param.rate); });

TEST (EngineRates, FactorsBeyondTheResamplerConvertWithTheClosestThatFit)
{
    auto dsp = makeEngine (96001.0, 512, 2, 2); // exact factors 96001 and 48000 do not fit: 2 and 1 from 48 kHz
    EXPECT_EQ (dsp->baseRate, 48000.0);
    EXPECT_EQ (dsp->resampleUp, 2);
    EXPECT_EQ (dsp->resampleDown, 1);
    // Damper 9's length doubles, as the factor of 2 implies.
    EXPECT_EQ (dsp->damperIrLengths[9], 2 * TestResponses::damperLength (9));
    EXPECT_EQ (dsp->spectra->shortIrs[0].irLength, 8820u);
    const auto out = runEngine<float> (*dsp, noiseChannels (2, 20000), 2, { 512 }, {});
    for (double v : out[0])
        ASSERT_TRUE (std::isfinite (v));
}

TEST (EngineRobustness, UnusableConfigurationsPassTheAudioThrough)
{
    // Each configuration has a rate or block size that cannot be used: zero, NaN, negative, or a
    // block of zero or less.
    const std::tuple<double, int32_t> configurations[] = { { 0.0, 512 }, { std::nan (""), 512 }, { -44100.0, 512 },
                                                          { 44100.0, 0 }, { 44100.0, -5 } };
    for (const auto& [rate, block] : configurations)
    {
        Orv::TarvexDsp dsp;
        std::vector<float> left (64, 0.25f), right (64, -0.5f);
        float* channels[] = { left.data(), right.data() };
        // Processing before any prepare must also pass the audio through.
        dsp.process (64, channels, channels); // before any prepare
        dsp.prepareToPlay (rate, block, 2, 2, 2, 0);
        // A Damper change is made too, and still nothing is processed.
        dsp.setParameter (2, 3.0f);
        dsp.process (64, channels, channels);
        for (size_t i = 0; i < 64; ++i)
            ASSERT_TRUE (left[i] == 0.25f && right[i] == -0.5f) << rate << " " << block;
        // The meter stays at 0 throughout.
        EXPECT_EQ (dsp.getMeterValue (0), 0.0);
    }
}

} // namespace
