/*
 * Checks UniformConvolver against a direct double-precision convolution over block sizes 1, 3, 64
 * and 512 and over response lengths around their block edges, with a fresh convolver for each call
 * pattern. Block sizes are rounded up to a power of two before the lengths and patterns are built
 * from them. Further tests cover in-place processing with a unit response, silence after an empty,
 * refused or absent setup, zero-length calls, and reset.
 */
#include "convolution/UniformConvolver.h"
#include "ConvolutionTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace
{
using conv::UniformConvolver;

// The requested block size, passed to init unrounded, and the response length.
struct UniformCase
{
    size_t blockSize;
    size_t irLength;
};

std::string caseName(const ::testing::TestParamInfo<UniformCase>& info)
{
    return "block" + std::to_string(info.param.blockSize) + "_ir" + std::to_string(info.param.irLength);
}

class UniformConvolverCase : public ::testing::TestWithParam<UniformCase>
{
};

// The same input cut into calls of many lengths must give the direct convolution every time.
TEST_P(UniformConvolverCase, MatchesDirectConvolutionWhateverTheCallLengths)
{
    const UniformCase c = GetParam();
    // Rounds the block size up to a power of two: 3 becomes 4, and 1 stays 1.
    size_t block = 1;
    while (block < c.blockSize)
        block *= 2;
    const std::vector<float> ir = convtest::randomResponse(c.irLength, unsigned(c.irLength * 31 + c.blockSize));
    // E.g. block 64 with a 1000-sample response gives 1000 + 192 + 200 = 1392 input samples.
    const size_t inputLength = c.irLength + 3 * block + 200;
    const std::vector<float> input = convtest::randomSignal(inputLength, 77);
    const std::vector<double> expected = convtest::directConvolution(input, ir);

    // One-sample and seven-sample calls run beside block-sized ones and mixes that start mid-block
    // or span several blocks.
    const std::vector<std::vector<size_t>> callPatterns = {
        {block}, {1}, {7}, {1, 7, block, 3 * block + 5}, {3 * block + 5, 2, block + 1}};
    for (const auto& calls : callPatterns)
    {
        UniformConvolver convolver;
        ASSERT_TRUE(convolver.init(c.blockSize, ir.data(), ir.size()));
        const std::vector<float> output = convtest::runInCalls(convolver, input, calls);
        EXPECT_LT(convtest::relativeError(output, expected), 2e-6) << "first call length " << calls[0];
    }
}

std::vector<UniformCase> uniformCases()
{
    std::vector<UniformCase> cases;
    for (size_t b : {size_t(1), size_t(3), size_t(64), size_t(512)})
    {
        size_t block = 1;
        while (block < b)
            block *= 2;
        // Lengths of one sample, one block, one past one and two blocks, and one short of five
        // blocks. For block 1 the second length of 1 would repeat the first case, so it is
        // skipped.
        for (size_t length : {size_t(1), block, block + 1, 2 * block + 1, 5 * block - 1})
            if (length > 1 || block > 1 || cases.empty())
                cases.push_back({b, length});
    }
    // Lengths well away from the block edges, one for each block size.
    cases.push_back({1, 37});
    cases.push_back({3, 101});
    cases.push_back({64, 1000});
    cases.push_back({512, 2917});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, UniformConvolverCase, ::testing::ValuesIn(uniformCases()), caseName);

TEST(UniformConvolver, UnitResponseReproducesInputInPlace)
{
    UniformConvolver convolver;
    const float one = 1.0f;
    ASSERT_TRUE(convolver.init(64, &one, 1));
    const std::vector<float> input = convtest::randomSignal(1000, 3);
    // The output pointer equals the input pointer, so each call overwrites the samples it reads;
    // the five counts total 1000.
    std::vector<float> buffer = input;
    size_t done = 0;
    for (size_t n : {size_t(1), size_t(63), size_t(200), size_t(5), size_t(731)})
    {
        convolver.process(buffer.data() + done, buffer.data() + done, n);
        done += n;
    }
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(buffer[i], input[i], 1e-6) << i;
}

TEST(UniformConvolver, EmptyOrZeroBlockGivesSilence)
{
    const std::vector<float> input = convtest::randomSignal(300, 4);
    const float one = 1.0f;

    UniformConvolver empty;
    // A zero-length response is accepted and still overwrites the 5.0 fill with zeros; zero and
    // unroundable block sizes are refused and must give silence too.
    EXPECT_TRUE(empty.init(64, &one, 0));
    std::vector<float> output(300, 5.0f);
    empty.process(input.data(), output.data(), output.size());
    EXPECT_EQ(output, std::vector<float>(300, 0.0f));

    UniformConvolver zeroBlock;
    EXPECT_FALSE(zeroBlock.init(0, &one, 1));
    output.assign(300, 5.0f);
    zeroBlock.process(input.data(), output.data(), output.size());
    EXPECT_EQ(output, std::vector<float>(300, 0.0f));

    UniformConvolver hugeBlock;
    EXPECT_FALSE(hugeBlock.init(std::numeric_limits<size_t>::max(), &one, 1)); // no power of two fits
    output.assign(300, 5.0f);
    hugeBlock.process(input.data(), output.data(), output.size());
    EXPECT_EQ(output, std::vector<float>(300, 0.0f));

    // Never initialised, yet process must still zero the output.
    UniformConvolver fresh;
    output.assign(300, 5.0f);
    fresh.process(input.data(), output.data(), output.size());
    fresh.reloadImpulseResponse(&one, 1); // nothing built to load into: stays silent
    fresh.process(input.data(), output.data(), output.size());
    EXPECT_EQ(output, std::vector<float>(300, 0.0f));
}

TEST(UniformConvolver, ZeroCountChangesNothingAndResetSilences)
{
    const std::vector<float> ir = convtest::randomResponse(150, 8);
    const std::vector<float> input = convtest::randomSignal(400, 9);
    UniformConvolver a, b;
    a.init(32, ir.data(), ir.size());
    b.init(32, ir.data(), ir.size());
    std::vector<float> outA(400), outB(400);
    // A zero-count call between two calls must leave the state as it was, so a, split as 100 + 0 +
    // 300, matches b processed in a single call.
    a.process(input.data(), outA.data(), 100);
    a.process(input.data() + 100, outA.data() + 100, 0);
    a.process(input.data() + 100, outA.data() + 100, 300);
    b.process(input.data(), outB.data(), 400);
    for (size_t i = 0; i < 400; ++i)
        ASSERT_NEAR(outA[i], outB[i], 1e-5) << i;

    // After reset, 400 samples of processing give exact zeros, with nothing carried over from
    // earlier input.
    a.reset();
    a.process(input.data(), outA.data(), 400);
    EXPECT_EQ(outA, std::vector<float>(400, 0.0f));
}
} // namespace
