#include "convolution/TwoStageConvolver.h"
#include "convolution/UniformConvolver.h"
#include "ConvolutionTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using conv::TwoStageConvolver;
using conv::UniformConvolver;

// Feeds one long input in uneven calls, reloading at given sample positions. Once the output computed
// before a reload has played out (settleBlocks blocks of playOut samples from the reload's block), the output must be the direct convolution of the WHOLE input with
// the new response: the history runs on through it.
struct ReloadStep
{
    size_t at;              // sample position of the reload
    std::vector<float> ir;  // response to load (may be empty)
};

template <typename Convolver, typename Reload>
void checkReloads(Convolver& convolver, Reload reload, const std::vector<float>& input,
                  const std::vector<float>& initialIr, const std::vector<ReloadStep>& steps, size_t playOut,
                  size_t settleBlocks)
{
    std::vector<float> output(input.size(), 0.0f);
    const std::vector<size_t> calls = {37, 1, 200, 64, 5};
    size_t done = 0, which = 0;
    std::vector<float> currentIr = initialIr;
    size_t segmentStart = 0;
    for (size_t s = 0; s <= steps.size(); ++s)
    {
        const size_t end = s < steps.size() ? steps[s].at : input.size();
        while (done < end)
        {
            const size_t n = std::min(calls[which++ % calls.size()], end - done);
            convolver.process(input.data() + done, output.data() + done, n);
            done += n;
        }
        const size_t from = s == 0 ? 0 : (segmentStart / playOut + settleBlocks) * playOut;
        ASSERT_LT(from + playOut, end) << "step " << s << " leaves nothing to check";
        const std::vector<double> expected = convtest::directConvolution(
            std::vector<float>(input.begin(), input.begin() + long(end)), currentIr);
        EXPECT_LT(convtest::relativeError(output, expected, from), 4e-6) << "after step " << s;
        if (s < steps.size())
        {
            reload(steps[s].ir);
            currentIr = steps[s].ir;
            segmentStart = steps[s].at;
        }
    }
}

TEST(UniformConvolverReload, SameShorterEmptyAndLongerKeepTheHistory)
{
    const size_t block = 64, length = 10 * block + 3;
    const std::vector<float> first = convtest::randomResponse(length, 1);
    const std::vector<float> input = convtest::randomSignal(12000, 2);
    UniformConvolver convolver;
    ASSERT_TRUE(convolver.init(block, first.data(), first.size()));
    const std::vector<ReloadStep> steps = {
        {1500, convtest::randomResponse(length, 3)},     // same length
        {3001, convtest::randomResponse(3 * block + 1, 4)}, // shorter: fewer partitions in use
        {4700, {}},                                       // empty: silence
        {6100, convtest::randomResponse(length, 5)},      // back to the full length
        {8000, convtest::randomResponse(2 * block, 6)},
        {9500, convtest::randomResponse(length - 1, 7)},
    };
    checkReloads(
        convolver, [&](const std::vector<float>& ir) { EXPECT_TRUE(convolver.reloadImpulseResponse(ir.data(), ir.size())); },
        input, first, steps, block, 2); // the block in progress, then its overlap
}

TEST(UniformConvolverReload, LongerThanInitUsesOnlyTheBuiltPartitions)
{
    const size_t block = 32;
    const std::vector<float> first = convtest::randomResponse(3 * block, 1);
    const std::vector<float> longer = convtest::randomResponse(5 * block + 7, 2);
    const std::vector<float> input = convtest::randomSignal(2000, 3);
    UniformConvolver convolver;
    convolver.init(block, first.data(), first.size());
    convolver.reloadImpulseResponse(longer.data(), longer.size());
    const std::vector<float> output = convtest::runInCalls(convolver, input, {50});
    const std::vector<double> expected =
        convtest::directConvolution(input, std::vector<float>(longer.begin(), longer.begin() + 3 * block));
    EXPECT_LT(convtest::relativeError(output, expected), 4e-6);
}

TEST(TwoStageConvolverReload, SameShorterEmptyAndLongerKeepTheHistory)
{
    const size_t head = 32, tail = 256, length = 5 * tail + 77;
    const std::vector<float> first = convtest::randomResponse(length, 11);
    const std::vector<float> zeros(length, 0.0f);
    const std::vector<float> input = convtest::randomSignal(20000, 12);
    TwoStageConvolver convolver;
    ASSERT_TRUE(convolver.init(head, tail, first.data(), first.size()));
    const std::vector<ReloadStep> steps = {
        {2600, convtest::randomResponse(length, 13)},       // same length
        {5001, convtest::randomResponse(2 * tail + 50, 14)}, // tail stage shorter
        {7500, convtest::randomResponse(tail - 10, 15)},     // head only: both tail stages silent
        {10003, convtest::randomResponse(length, 16)},      // back to the full length
        {13000, convtest::randomResponse(tail + 3, 17)},     // tail0 with a few samples
        {16000, convtest::randomResponse(length - 1, 18)},
    };
    checkReloads(
        convolver,
        [&](const std::vector<float>& ir) {
            EXPECT_TRUE(convolver.reloadImpulseResponse(ir.data(), zeros.data(), ir.size()));
        },
        // The tail block in progress, the one after it (computed ahead), and the tail stage's overlap.
        input, first, steps, tail, 3);
}

TEST(TwoStageConvolverReload, EmptyReloadKeepsTheOldResponse)
{
    const std::vector<float> ir = convtest::randomResponse(900, 21);
    const std::vector<float> input = convtest::randomSignal(3000, 22);
    TwoStageConvolver a, b;
    a.init(16, 128, ir.data(), ir.size());
    b.init(16, 128, ir.data(), ir.size());
    std::vector<float> outA(input.size()), outB(input.size());
    a.process(input.data(), outA.data(), 1000);
    EXPECT_TRUE(a.reloadImpulseResponse(nullptr, nullptr, 0));
    EXPECT_TRUE(a.reloadImpulseResponse(ir.data(), nullptr, 0));
    a.process(input.data() + 1000, outA.data() + 1000, 2000);
    b.process(input.data(), outB.data(), 1000);
    b.process(input.data() + 1000, outB.data() + 1000, 2000);
    EXPECT_EQ(outA, outB);
}

TEST(TwoStageConvolverReload, LongerThanInitUsesOnlyTheBuiltPartitions)
{
    const size_t head = 16, tail = 64;
    const std::vector<float> first = convtest::randomResponse(5 * tail, 31); // tail stage: 3 partitions
    const std::vector<float> longer = convtest::randomResponse(9 * tail + 5, 32);
    const std::vector<float> zeros(5 * tail, 0.0f);
    const std::vector<float> input = convtest::randomSignal(3000, 33);
    TwoStageConvolver convolver;
    convolver.init(head, tail, first.data(), first.size());
    convolver.reloadImpulseResponse(longer.data(), zeros.data(), longer.size());
    // A later short reload reads the zero source only within init's length.
    const std::vector<float> output = convtest::runInCalls(convolver, input, {20});
    const std::vector<double> expected =
        convtest::directConvolution(input, std::vector<float>(longer.begin(), longer.begin() + 5 * tail));
    EXPECT_LT(convtest::relativeError(output, expected), 4e-6);

    const std::vector<float> shortIr = convtest::randomResponse(10, 34);
    convolver.reloadImpulseResponse(shortIr.data(), zeros.data(), shortIr.size());
    convolver.clearHistory();
    const std::vector<float> after = convtest::runInCalls(convolver, input, {20});
    EXPECT_LT(convtest::relativeError(after, convtest::directConvolution(input, shortIr)), 4e-6);
}

// After clearHistory a convolver behaves like a fresh one with the same response, whatever it heard
// and wherever in its blocks it stood.
TEST(ClearHistory, ConvolversStartOverFromSilence)
{
    const std::vector<float> ir = convtest::randomResponse(5 * 128 + 9, 41);
    const std::vector<float> noise = convtest::randomSignal(2777, 42);
    const std::vector<float> input = convtest::randomSignal(3000, 43);
    const std::vector<double> expected = convtest::directConvolution(input, ir);

    TwoStageConvolver twoStage;
    twoStage.init(16, 128, ir.data(), ir.size());
    convtest::runInCalls(twoStage, noise, {33});
    twoStage.clearHistory();
    EXPECT_LT(convtest::relativeError(convtest::runInCalls(twoStage, input, {16, 5}), expected), 4e-6);

    UniformConvolver uniform;
    uniform.init(16, ir.data(), ir.size());
    convtest::runInCalls(uniform, noise, {33});
    uniform.clearHistory();
    EXPECT_LT(convtest::relativeError(convtest::runInCalls(uniform, input, {16, 5}), expected), 4e-6);
}
} // namespace
