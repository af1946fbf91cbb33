// After a rebuild nothing has been heard, so Power, Delay and Mix handed over before the first block with samples
// hold from the first sample instead of gliding from the start values; a call of no samples hears nothing. Once a
// block has been heard, or after a prepare that did not rebuild, a hand-over glides as it always did.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace enginetest;

namespace
{

struct HandOverCase
{
    std::string name;
    std::function<void (Orv::TarvexDsp&)> before; // after the first prepare, before the hand-over
    bool heldAtOnce;
};

void PrintTo (const HandOverCase& c, std::ostream* os) { *os << c.name; }

void play (Orv::TarvexDsp& dsp, int32_t samples, bool bypassed = false)
{
    std::vector<float> left ((size_t) std::max (samples, 1), 0.25f), right (left);
    float* channels[] = { left.data(), right.data() };
    if (bypassed)
        dsp.processBypassed (samples, channels, channels);
    else
        dsp.process (samples, channels, channels);
}

std::vector<HandOverCase> handOverCases()
{
    return {
        { "FirstSwitchOn", [] (Orv::TarvexDsp&) {}, true },
        { "AfterEmptyCalls", [] (Orv::TarvexDsp& dsp) { play (dsp, 0); play (dsp, 0); }, true },
        { "AfterAnEmptyBypassedCall", [] (Orv::TarvexDsp& dsp) { play (dsp, 0, true); }, true },
        { "RebuildForANewRate", [] (Orv::TarvexDsp& dsp) { play (dsp, 512); dsp.prepareToPlay (48000.0, 512, 2, 2, 2, 0); }, true },
        { "RebuildForANewBlockSizeThenAnEmptyCall",
          [] (Orv::TarvexDsp& dsp) { play (dsp, 512); dsp.prepareToPlay (44100.0, 256, 2, 2, 2, 0); play (dsp, 0); }, true },
        { "AfterABlock", [] (Orv::TarvexDsp& dsp) { play (dsp, 1); }, false },
        { "AfterABypassedBlock", [] (Orv::TarvexDsp& dsp) { play (dsp, 64, true); }, false },
        { "UnchangedPrepareAfterABlock",
          [] (Orv::TarvexDsp& dsp) { play (dsp, 512); dsp.prepareToPlay (44100.0, 512, 2, 2, 2, 0); }, false },
    };
}

class HeldValuesAfterARebuild : public ::testing::TestWithParam<HandOverCase>
{
};

TEST_P (HeldValuesAfterARebuild, PowerDelayAndMix)
{
    const auto& test = GetParam();
    const TestResponses irs;
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*dsp);
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    test.before (*dsp);

    double before[5];
    std::copy (std::begin (dsp->smoothedCurrent), std::end (dsp->smoothedCurrent), before);
    dsp->setParameter (0, 0.0f);
    dsp->setParameter (3, 0.8f);
    dsp->setParameter (4, 1.0f);
    EXPECT_FALSE (dsp->powerOn);
    EXPECT_EQ (dsp->smoothedTarget[0], 0.0);
    EXPECT_GT (dsp->smoothedTarget[2], 1000.0);
    EXPECT_EQ (dsp->smoothedTarget[4], 1.0);
    for (int j : { 0, 2, 4 })
        EXPECT_EQ (dsp->smoothedCurrent[j], test.heldAtOnce ? dsp->smoothedTarget[j] : before[j]) << "smoother " << j;

    // Power off: the output is the input itself from the first sample, or only near it while Power glides.
    const auto x = noise (512, 9);
    const auto out = runEngine<double> (*dsp, { x, x }, 2, { 512 }, {});
    EXPECT_EQ (out[0] == x, test.heldAtOnce);
}

INSTANTIATE_TEST_SUITE_P (Cases, HeldValuesAfterARebuild, ::testing::ValuesIn (handOverCases()),
                          [] (const auto& info) { return info.param.name; });

// The Damper too: after an empty call, a Damper handed over loads into the rebuilt slot 0 as it does before any
// call, instead of waiting for the debounce while the start value's room sounds.
TEST (HeldValuesAfterARebuild, DamperAfterAnEmptyCallLoadsIntoTheRebuiltSlot)
{
    const TestResponses irs;
    auto dsp = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*dsp);
    dsp->prepareToPlay (44100.0, 512, 2, 2, 2, 0);
    play (*dsp, 0);
    dsp->setParameter (2, 0.0f);
    EXPECT_EQ (dsp->activeSlot, 0);
    EXPECT_EQ (dsp->damperIrIndex, 0);
    EXPECT_EQ (dsp->damperPending, 0);
    EXPECT_EQ (dsp->slotIrLength[0], TestResponses::damperLength (0));
}

} // namespace
