// A conversion that runs out of memory part way leaves the resampler as good as new: the next conversion, at the
// factors it had before or at the ones that failed, gives the bits a fresh resampler gives.

#include "FailingAllocator.h"

#include "dsp/ImpulseResponseResampler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

std::vector<float> table (size_t n)
{
    std::mt19937 random (9);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> t (n);
    for (auto& v : t)
        v = value (random);
    return t;
}

struct Factors
{
    int32_t down, up;
};

std::vector<float> converted (Orv::ImpulseResponseResampler& resampler, Factors f)
{
    auto t = table (30000);
    resampler.convert (t, f.down, f.up);
    return t;
}

TEST (ResamplerWithoutMemory, AFailedConversionLeavesNothingHalfDesigned)
{
    // Other factors in both stages, so that a design cut short between them leaves tables of neither pair.
    constexpr Factors before { 1, 2 }, failing { 3, 5 };
    std::vector<std::pair<Factors, std::vector<float>>> nextConversions;
    for (const auto f : { before, failing })
    {
        Orv::ImpulseResponseResampler fresh;
        nextConversions.push_back ({ f, converted (fresh, f) });
    }

    auto resampler = std::make_unique<Orv::ImpulseResponseResampler>();
    failing::start();
    converted (*resampler, failing);
    const long allocations = failing::stop();
    ASSERT_GT (allocations, 0);

    for (long failAt = 0; failAt < allocations; ++failAt)
        for (const auto& [next, expected] : nextConversions)
        {
            SCOPED_TRACE ("allocation " + std::to_string (failAt) + " of " + std::to_string (allocations)
                          + ", then " + std::to_string (next.down) + "/" + std::to_string (next.up));
            resampler = std::make_unique<Orv::ImpulseResponseResampler>();
            converted (*resampler, before);
            failing::start (failAt);
            try
            {
                converted (*resampler, failing);
            }
            catch (const std::bad_alloc&) // the others: starting a thread, which leaves the rest to those running
            {
            }
            failing::stop();
            EXPECT_TRUE (converted (*resampler, next) == expected);
        }
}

} // namespace
