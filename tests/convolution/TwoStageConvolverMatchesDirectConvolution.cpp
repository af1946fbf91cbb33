/*
 * Checks TwoStageConvolver against a direct double-precision convolution of random signals with
 * random responses, over a grid of head and tail block sizes and of response lengths placed around
 * the block edges. Each call pattern gets a freshly initialised convolver, so no state carries
 * from one pattern to the next, and the same input goes through runInCalls with that pattern's
 * call lengths. Further tests pin the exact delay of a unit sample, the rounding and order of the
 * two block sizes, and silence after empty or refused setups.
 */
#include "convolution/TwoStageConvolver.h"
#include "ConvolutionTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
using conv::TwoStageConvolver;

// One parameter set: the requested head and tail block sizes, passed to init unrounded, and the
// response length in samples.
struct TwoStageCase
{
    size_t headBlock;
    size_t tailBlock;
    size_t irLength;
};

// Smallest power of two not below n, giving 1 for n of 0 or 1; e.g. 3 gives 4 and 100 gives 128.
size_t powerOfTwoAtLeast(size_t n)
{
    size_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

// Builds the test name from the three fields, e.g. head3_tail32_ir250.
std::string caseName(const ::testing::TestParamInfo<TwoStageCase>& info)
{
    return "head" + std::to_string(info.param.headBlock) + "_tail" + std::to_string(info.param.tailBlock) + "_ir"
           + std::to_string(info.param.irLength);
}

class TwoStageConvolverCase : public ::testing::TestWithParam<TwoStageCase>
{
};

TEST_P(TwoStageConvolverCase, MatchesDirectConvolutionWhateverTheCallLengths)
{
    const TwoStageCase c = GetParam();
    const size_t head = powerOfTwoAtLeast(c.headBlock), tail = powerOfTwoAtLeast(c.tailBlock);
    // The seed mixes the response length and the requested head size, so distinct cases draw
    // distinct responses.
    const std::vector<float> ir = convtest::randomResponse(c.irLength, unsigned(c.irLength * 7 + c.headBlock));
    // Long enough for every stage to wrap its ring at least once.
    const size_t inputLength = std::max(c.irLength, 2 * tail) + 2 * tail + 3 * head + 100;
    // For case 3/32/250 the length above is max(250, 64) + 64 + 12 + 100 = 426 samples.
    const std::vector<float> input = convtest::randomSignal(inputLength, 91);
    const std::vector<double> expected = convtest::directConvolution(input, ir);

    // Whole head blocks first, then mixes of short, block-sized and over-long calls that cross
    // block edges out of step.
    std::vector<std::vector<size_t>> callPatterns = {{head}, {7, head, 3 * head + 5}, {3 * head + 5, 1, head + 1}};
    // One-sample calls are kept to inputs of at most 20000 samples; the 512/8192 case with a
    // 24617-sample response has 42637 and skips them.
    if (inputLength <= 20000)
        callPatterns.push_back({1});
    for (const auto& calls : callPatterns)
    {
        TwoStageConvolver convolver;
        ASSERT_TRUE(convolver.init(c.headBlock, c.tailBlock, ir.data(), ir.size()));
        const std::vector<float> output = convtest::runInCalls(convolver, input, calls);
        EXPECT_LT(convtest::relativeError(output, expected), 4e-6) << "first call length " << calls[0];
    }
}

std::vector<TwoStageCase> twoStageCases()
{
    std::vector<TwoStageCase> cases;
    const std::vector<std::pair<size_t, size_t>> sizes = {{1, 16}, {3, 32}, {64, 256}, {512, 8192}};
    for (const auto& [h, t] : sizes)
    {
        const size_t head = powerOfTwoAtLeast(h);
        // Lengths of one sample, the head size and just past it, and either side of one and two
        // tail blocks. When head is 1, the lengths 1 and head coincide, so only the first length-1
        // case is kept; only the first pair, whose 1 rounds to 1, hits this.
        for (size_t length : {size_t(1), head, head + 1, t - 1, t, t + 1, 2 * t - 1, 2 * t, 2 * t + 1})
            if (length > 1 || head > 1 || cases.empty())
                cases.push_back({h, t, length});
    }
    // Lengths well away from every block edge, one for each size pair.
    cases.push_back({1, 16, 77});
    cases.push_back({3, 32, 250});
    cases.push_back({64, 256, 1337});
    cases.push_back({512, 8192, 3 * 8192 + 41});
    cases.push_back({64, 64, 400}); // head and tail partitions equal
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, TwoStageConvolverCase, ::testing::ValuesIn(twoStageCases()), caseName);

// A unit sample in a tail stage's range reappears exactly that late, whatever the call lengths.
class TwoStageDelayedUnit : public ::testing::TestWithParam<size_t>
{
};

TEST_P(TwoStageDelayedUnit, InputReappearsExactlyThatLate)
{
    const size_t tail = 128, delay = GetParam();
    std::vector<float> ir(delay + 1, 0.0f);
    // A single 1 at index delay, so the output must be the input shifted by delay samples, with
    // zeros before it.
    ir[delay] = 1.0f;
    const std::vector<float> input = convtest::randomSignal(delay + 5 * tail, 12);
    for (const std::vector<size_t>& calls : {std::vector<size_t>{32}, {5, 100, 1}})
    {
        TwoStageConvolver convolver;
        convolver.init(32, tail, ir.data(), ir.size());
        const std::vector<float> output = convtest::runInCalls(convolver, input, calls);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(output[i], i >= delay ? input[i - delay] : 0.0f, 1e-6) << i;
    }
}

// Delays of 5 samples past zero, one, two and seven 128-sample tail blocks.
INSTANTIATE_TEST_SUITE_P(Delays, TwoStageDelayedUnit, ::testing::Values(5, 128 + 5, 2 * 128 + 5, 7 * 128 + 5));

TEST(TwoStageConvolver, BlockSizesAreRoundedAndTakenInEitherOrder)
{
    const std::vector<float> ir = convtest::randomResponse(700, 5);
    const std::vector<float> input = convtest::randomSignal(1500, 6);
    const std::vector<double> expected = convtest::directConvolution(input, ir);
    TwoStageConvolver a, b;
    // Both setups round 100 to 128 and 50 to 64, so they must give identical bits, not just close
    // values.
    ASSERT_TRUE(a.init(100, 50, ir.data(), ir.size())); // head 64, tail 128
    ASSERT_TRUE(b.init(50, 100, ir.data(), ir.size()));
    const std::vector<float> outA = convtest::runInCalls(a, input, {64});
    const std::vector<float> outB = convtest::runInCalls(b, input, {64});
    EXPECT_EQ(outA, outB);
    EXPECT_LT(convtest::relativeError(outA, expected), 4e-6);
}

TEST(TwoStageConvolver, EmptyResponseOrZeroBlockGivesSilence)
{
    const std::vector<float> input = convtest::randomSignal(500, 6);
    const float one = 1.0f;
    TwoStageConvolver empty, zeroHead, zeroTail, hugeBlock, fresh;
    // A zero-length response is accepted, while zero or unroundable block sizes are refused. Every
    // convolver, whether refused or never initialised, must overwrite the 3.0 fill with zeros.
    EXPECT_TRUE(empty.init(64, 256, &one, 0));
    EXPECT_FALSE(zeroHead.init(0, 256, &one, 1));
    EXPECT_FALSE(zeroTail.init(64, 0, &one, 1));
    EXPECT_FALSE(hugeBlock.init(64, std::numeric_limits<size_t>::max(), &one, 1)); // no power of two fits
    for (TwoStageConvolver* c : {&empty, &zeroHead, &zeroTail, &hugeBlock, &fresh})
    {
        std::vector<float> output(500, 3.0f);
        c->process(input.data(), output.data(), output.size());
        EXPECT_EQ(output, std::vector<float>(500, 0.0f));
    }
}
} // namespace
