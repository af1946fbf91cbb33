// The engine's output against an offline double-precision model of the whole chain, sample by sample.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace enginetest;

namespace
{

struct ReferenceCase
{
    std::string name;
    double sampleRate;
    int32_t blockSize;
    int32_t numInputs, numOutputs;
    std::vector<int32_t> blockSizes; // the host's calls, cycled; may exceed blockSize or be 0
    size_t length;
    std::vector<ParameterChange> changes;
    std::vector<SlotPlan> slots;
    bool doublePrecision;
};

void PrintTo (const ReferenceCase& c, std::ostream* os) { *os << c.name; }

// Damper changes at 44.1 kHz with 512-sample blocks switch at the end of the 96th block counted from the one
// they arrive in; the old slot then rings out for 0.12 s + 1 s + the longer response, in whole blocks.
int64_t ringOutEnd (int64_t switchSample, int outgoing, int incoming, double fs, int32_t block)
{
    const double cross = (double) (int64_t) (0.1 * fs);
    const auto life = (int64_t) (1.2 * cross + fs
                                 + (double) std::max (TestResponses::damperLength (outgoing),
                                                      TestResponses::damperLength (incoming)));
    return switchSample + (life + block - 1) / block * block;
}

std::vector<ReferenceCase> referenceCases()
{
    std::vector<ReferenceCase> cases;
    {
        // Two debounced switches, so that one retired slot's ring-out ends, still sounding, while another's
        // runs on (it must fall silent, not repeat its last block); BassCut, Delay, Mix and Power move along.
        const int64_t t1 = 97 * 512, t2 = 193 * 512;
        cases.push_back ({ "StereoTwoSwitches", 44100.0, 512, 2, 2, { 512 }, 342 * 512,
                           { { 0, 1, 0.3f }, { 0, 3, 0.6f }, { 0, 4, 0.9f }, { 512, 2, 3.0f }, { t1, 2, 2.4f },
                             { 235 * 512, 3, 1.0f }, { 260 * 512, 4, 0.4f }, { 293 * 512, 0, 0.0f },
                             { 320 * 512, 0, 1.0f } },
                           { { 0, 4, 0, t1, ringOutEnd (t1, 4, 3, 44100.0, 512) },
                             { 1, 3, t1, t2, ringOutEnd (t2, 3, 2, 44100.0, 512) },
                             { 2, 2, t2 } },
                           false });
    }
    // Mono to stereo at 48 kHz, with host calls of every size: single samples, empty calls, calls longer than
    // the prepared block.
    cases.push_back ({ "MonoToStereoRaggedCalls", 48000.0, 300, 1, 2, { 300, 1, 77, 0, 256, 1000, 13 }, 60000,
                       { { 0, 1, 0.05f }, { 0, 3, 0.45f }, { 0, 4, 0.7f } },
                       { { 0, 4, 0 } },
                       false });
    // Mono to mono in double precision, small blocks, a Damper value handed over with the first block: it loads
    // into slot 0 in place of the start value's response, which enters softly as the start value's would.
    cases.push_back ({ "MonoDoubleFirstBlockDamper", 44100.0, 64, 1, 1, { 64 }, 70000,
                       { { 0, 2, 9.0f }, { 0, 4, 1.0f }, { 0, 3, 0.2f } },
                       { { 0, 9, 0 } },
                       true });
    return cases;
}

class EngineReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P (EngineReference, OutputMatchesModelSampleBySample)
{
    const auto& test = GetParam();
    const TestResponses irs;
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*dsp);
    dsp->prepareToPlay (test.sampleRate, test.blockSize, test.numInputs, test.numOutputs, test.numInputs, 0);

    std::vector<std::vector<double>> inputs;
    for (int c = 0; c < test.numInputs; ++c)
        inputs.push_back (noise (test.length, 11u + (unsigned) c));

    const auto engine = test.doublePrecision
                            ? runEngine<double> (*dsp, inputs, test.numOutputs, test.blockSizes, test.changes)
                            : runEngine<float> (*dsp, inputs, test.numOutputs, test.blockSizes, test.changes);
    const auto model = runModel (test.sampleRate, irs, inputs, test.numOutputs, test.changes, test.slots);

    EXPECT_TRUE (matchesModel (engine, model)) << test.name;
}

INSTANTIATE_TEST_SUITE_P (Cases, EngineReference, ::testing::ValuesIn (referenceCases()),
                          [] (const auto& info) { return info.param.name; });

} // namespace
