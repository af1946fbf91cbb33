// The built-in set converted to a rate is made once and shared: a rebuild at the same rate (new block size or
// channels), a further engine at that rate and the reference configuration all take the set already there. An
// engine holds only the set of its current rate; a set no engine holds is freed, so memory does not grow with
// the rates visited.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace enginetest;

namespace
{

std::vector<float> render (Orv::TarvexDsp& dsp, int32_t block)
{
    const auto x = noise (20 * (size_t) block, 4);
    const auto out = runEngine<float> (dsp, { x, x }, 2, { block }, { { 0, 2, 9.0f }, { 0, 4, 1.0f } });
    std::vector<float> flat;
    for (const auto& channel : out)
        flat.insert (flat.end(), channel.begin(), channel.end());
    return flat;
}

TEST (ConvertedSets, ARebuildAtTheSameRateAndFurtherEnginesConvertNothing)
{
    auto a = prepared (32000.0, 512);
    const auto set = a->converted;
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->baseRate, 48000.0);
    EXPECT_EQ (set->down, 3);
    EXPECT_EQ (set->up, 2);

    a->prepareToPlay (32000.0, 256, 2, 2, 2, 0);
    EXPECT_EQ (a->converted, set) << "a new block size";
    a->prepareToPlay (32000.0, 256, 1, 2, 1, 0);
    EXPECT_EQ (a->converted, set) << "new channels";
    const auto b = prepared (32000.0, 1024);
    EXPECT_EQ (b->converted, set) << "a further engine";
    const auto reference = prepared (32000.0, 256, true);
    EXPECT_EQ (reference->converted, set) << "the reference configuration";

    // The responses it was rebuilt with are the same as a fresh engine's: it sounds the same.
    a->prepareToPlay (32000.0, 256, 2, 2, 2, 0);
    const auto rebuilt = render (*a, 256);
    a.reset();
    auto fresh = prepared (32000.0, 256);
    EXPECT_TRUE (render (*fresh, 256) == rebuilt);
}

TEST (ConvertedSets, OnlyTheSetsInUseAreKept)
{
    auto engine = prepared (22050.0, 512);
    auto other = prepared (22050.0, 512);
    std::vector<std::weak_ptr<const Orv::TarvexDsp::ConvertedSet>> visited { engine->converted };
    for (double rate : { 32000.0, 37800.0, 50000.0, 88200.0, 8000.0 })
    {
        engine->prepareToPlay (rate, 512, 2, 2, 2, 0);
        ASSERT_NE (engine->converted, nullptr) << rate;
        visited.push_back (engine->converted);
        for (size_t v = 1; v + 1 < visited.size(); ++v)
            EXPECT_TRUE (visited[v].expired()) << "the set of an earlier rate is kept at " << rate;
    }
    EXPECT_FALSE (visited.front().expired()) << "the other engine still holds its set";
    other.reset();
    EXPECT_TRUE (visited.front().expired());

    // Rates that play a set as it is hold none.
    for (double rate : { 44100.0, 48000.0, 47952.0, 44056.0 })
    {
        engine->prepareToPlay (rate, 512, 2, 2, 2, 0);
        EXPECT_EQ (engine->converted, nullptr) << rate;
    }
    EXPECT_TRUE (visited.back().expired());
}

TEST (ConvertedSets, ResponsesGivenToOneEngineAreNotShared)
{
    const TestResponses irs;
    auto custom = std::make_unique<Orv::TarvexDsp>();
    irs.loadInto (*custom);
    custom->prepareToPlay (32000.0, 512, 2, 2, 2, 0);
    EXPECT_EQ (custom->converted, nullptr);
    ASSERT_NE (custom->spectra, nullptr);
    EXPECT_EQ (custom->damperIrLengths[9], TestResponses::damperLength (9) * 2 / 3);
}

} // namespace
