// Where and when the arithmetic runs may change, the output may not: shared spectra, skipped silent
// blocks and products, and tail work spread over time all give exactly the plain result (==).
#include "convolution/PartitionSpectra.h"
#include "convolution/TwoStageConvolver.h"
#include "convolution/UniformConvolver.h"
#include "ConvolutionTestHelpers.h"
#include "PlainConvolvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using conv::PartitionSpectra;
using conv::TwoStageConvolver;
using conv::TwoStageSpectra;
using conv::UniformConvolver;

// Noise with silent stretches: at the start, in the middle (longer than any response) and at the end,
// so that whole histories fall silent and sound again.
std::vector<float> inputWithSilence(size_t length, size_t silentStretch, unsigned seed)
{
    std::vector<float> x = convtest::randomSignal(length, seed);
    const auto silence = [&](size_t from, size_t n) {
        std::fill(x.begin() + long(std::min(from, length)), x.begin() + long(std::min(from + n, length)), 0.0f);
    };
    silence(0, silentStretch / 3 + 5);
    silence(length / 3, silentStretch);
    silence(length - length / 6, length);
    return x;
}

// A response with silent partitions inside it (a gap), as a delayed reflection would have.
std::vector<float> responseWithGap(size_t length, size_t gapFrom, size_t gapLength, unsigned seed)
{
    std::vector<float> ir = convtest::randomResponse(length, seed);
    for (size_t i = gapFrom; i < std::min(length, gapFrom + gapLength); ++i)
        ir[i] = 0.0f;
    return ir;
}

// Call lengths: a fixed cycle, or (empty) random lengths up to 3 blocks.
std::vector<size_t> callLengths(const std::vector<size_t>& cycle, size_t total, size_t block)
{
    std::vector<size_t> calls;
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> random(1, 3 * block + 5);
    for (size_t done = 0, i = 0; done < total; ++i)
    {
        const size_t n = std::min(cycle.empty() ? random(rng) : cycle[i % cycle.size()], total - done);
        calls.push_back(n);
        done += n;
    }
    return calls;
}

struct Reload
{
    size_t at;                // sample position (the reload happens before the call that reaches it)
    std::vector<float> ir;    // may be empty
    bool clearHistory = false; // clear the history there instead of reloading
};

// Drives a convolver and the plain reference through the same calls, reloads and clears.
template <typename Convolver, typename Plain>
void expectSameOutput(Convolver& convolver, Plain& plain, const std::vector<float>& input,
                      const std::vector<size_t>& calls, const std::vector<Reload>& reloads,
                      const std::function<void(Convolver&, const std::vector<float>&)>& reload,
                      const std::function<void(Plain&, const std::vector<float>&)>& reloadPlain,
                      const std::string& what)
{
    std::vector<float> output(input.size(), 9.0f), expected(input.size(), 7.0f);
    size_t done = 0, next = 0;
    for (size_t n : calls)
    {
        for (; next < reloads.size() && reloads[next].at <= done; ++next)
        {
            if (reloads[next].clearHistory)
            {
                convolver.clearHistory();
                plain.clearHistory();
            }
            else
            {
                reload(convolver, reloads[next].ir);
                reloadPlain(plain, reloads[next].ir);
            }
        }
        convolver.process(input.data() + done, output.data() + done, n);
        plain.process(input.data() + done, expected.data() + done, n);
        done += n;
    }
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(output[i], expected[i]) << what << ", sample " << i;
}

// ---------------------------------------------------------------------------------------------

struct CallPattern
{
    const char* name;
    std::vector<size_t> cycle; // in blocks' units below: 0 stands for the block size
};

std::vector<size_t> resolve(const std::vector<size_t>& cycle, size_t block)
{
    std::vector<size_t> out;
    for (size_t n : cycle)
        out.push_back(n == 0 ? block : n == 1000 ? 3 * block + 5 : n);
    return out;
}

// 0 = one block, 1000 = three blocks and five samples, {} = random lengths.
const std::vector<CallPattern> callPatterns = {
    {"ones", {1}}, {"sevens", {7}}, {"blocks", {0}}, {"threeBlocksAndFive", {1000}}, {"random", {}}};

// Own and shared spectra, under every call pattern, against the plain convolver.
void checkUniform(size_t block, const std::vector<float>& first, const std::vector<float>& input,
                  const std::vector<Reload>& reloads)
{
    // Spectra for the shared form: made once, kept alive for the whole run.
    std::vector<std::unique_ptr<PartitionSpectra>> spectra;
    const auto spectraOf = [&](const std::vector<float>& ir) -> const PartitionSpectra& {
        spectra.push_back(std::make_unique<PartitionSpectra>());
        spectra.back()->make(block, ir.data(), ir.size());
        return *spectra.back();
    };
    const auto reloadPlain = [](convtest::PlainUniform& p, const std::vector<float>& ir) { p.reload(ir.data(), ir.size()); };

    for (const CallPattern& pattern : callPatterns)
    {
        const std::vector<size_t> calls = callLengths(resolve(pattern.cycle, block), input.size(), block);
        {
            UniformConvolver convolver;
            convtest::PlainUniform plain;
            ASSERT_TRUE(convolver.init(block, first.data(), first.size()));
            plain.init(block, first.data(), first.size());
            expectSameOutput<UniformConvolver, convtest::PlainUniform>(
                convolver, plain, input, calls, reloads,
                [](UniformConvolver& c, const std::vector<float>& ir) {
                    EXPECT_TRUE(c.reloadImpulseResponse(ir.data(), ir.size()));
                },
                reloadPlain, std::string("own spectra, calls ") + pattern.name);
        }
        {
            UniformConvolver convolver;
            convtest::PlainUniform plain;
            ASSERT_TRUE(convolver.init(spectraOf(first)));
            plain.init(block, first.data(), first.size());
            expectSameOutput<UniformConvolver, convtest::PlainUniform>(
                convolver, plain, input, calls, reloads,
                [&](UniformConvolver& c, const std::vector<float>& ir) { EXPECT_TRUE(c.reloadSpectra(spectraOf(ir))); },
                reloadPlain, std::string("shared spectra, calls ") + pattern.name);
        }
    }
}

TEST(UniformConvolverBits, OwnAndSharedSpectraMatchThePlainConvolverThroughReloadsAndSilence)
{
    const size_t block = 16, length = 10 * block + 3;
    const std::vector<float> first = responseWithGap(length, 3 * block, 2 * block + 4, 1);
    const std::vector<float> input = inputWithSilence(6000, 15 * block, 2);
    checkUniform(block, first, input,
                 {
                     {700, convtest::randomResponse(length, 3)},         // same length
                     {1500, convtest::randomResponse(3 * block + 1, 4)}, // shorter
                     {2500, {}},                                          // empty: silent, history kept
                     {3300, responseWithGap(length + 40, 0, 20, 5)},      // longer than init: cut at its partitions
                     {4100, std::vector<float>(2 * block, 0.0f)},         // all zeros
                     {4400, first},
                     {5000, {}, true},
                 });
}

// Short bursts, each followed by a silence of one of `gaps` samples: the history falls silent
// (or nearly) at every place around the ring's length, part way into a block or at its edge.
std::vector<float> burstsAndGaps(const std::vector<size_t>& gaps, size_t burst, unsigned seed)
{
    std::vector<float> x;
    const std::vector<float> noise = convtest::randomSignal(burst * gaps.size(), seed);
    for (size_t i = 0; i < gaps.size(); ++i)
    {
        x.insert(x.end(), noise.begin() + long(i * burst), noise.begin() + long((i + 1) * burst));
        x.insert(x.end(), gaps[i], 0.0f);
    }
    return x;
}

// A silent convolver does nothing but keep its positions; it must sound again exactly where the plain
// one does, also after a clear or a reload made while its history is partly or wholly silent.
TEST(UniformConvolverBits, SilenceOfEveryLengthAroundTheRingKeepsTheBits)
{
    const size_t block = 16, length = 4 * block + 5; // five partitions: the ring holds 80 samples
    const std::vector<float> first = convtest::randomResponse(length, 21);
    const std::vector<float> input = burstsAndGaps(
        {1, 15, 16, 17, 63, 64, 65, 79, 80, 81, 95, 96, 97, 100, 160, 161, 7, 300, 33, 81, 2, 96}, 5, 22);
    const size_t gapStart = 7 * 5 + 1 + 15 + 16 + 17 + 63 + 64; // the 65 silent samples after the seventh burst
    checkUniform(block, first, input,
                 {
                     {gapStart + 20, convtest::randomResponse(2 * block + 3, 23)}, // history partly silent
                     {gapStart + 70, first},
                     {input.size() / 2, {}, true},                                   // clear in a silence
                     {input.size() / 2 + 9, {}},                                      // silenced, history kept
                     {2 * input.size() / 3, first},
                     {3 * input.size() / 4 + 2, {}, true},
                 });
}

// ---------------------------------------------------------------------------------------------

struct TwoStageVariant
{
    const char* name;
    bool fromSpectra;  // init and reloads from shared spectra, else from raw responses
    bool spread;       // tail work spread over the next tail block
    double finishedBy; // fraction of that block the spread work may take; 0: the convolver's own
    bool toggle;       // spreading switched on or off at every reload
    bool paced = false; // spread work moved on only by the budgets of PacedTwoStage
};

const std::vector<TwoStageVariant> twoStageVariants = {
    {"raw", false, false, 1.0, false},
    {"rawSpread", false, true, 1.0, false},
    {"spectra", true, false, 1.0, false},
    {"spectraSpread", true, true, 0.0, false},
    {"spectraSpreadLate", true, true, 1.0, false},
    {"spectraSpreadEarly", true, true, 0.4, false},
    {"spectraSpreadToggled", true, true, 0.7, true},
    {"rawPaced", false, true, 0.0, false, true},
    {"spectraPaced", true, true, 0.0, false, true},
};

// After each call, the caller's budget for the spread tail work, in turn: none at all (what is left is done when
// the next tail block completes), too little for any step, enough for a product but not a transform, plenty.
class PacedTwoStage : public TwoStageConvolver
{
public:
    void process(const float* input, float* output, size_t count)
    {
        TwoStageConvolver::process(input, output, count);
        if (paced)
        {
            const double budgets[] = {0.0, 200.0, 0.0, 50.0, 1000.0, 1e9, 130.0};
            advanceTailWork(budgets[calls++ % 7]);
        }
    }

    bool paced = false;

private:
    size_t calls = 0;
};

struct TwoStageSizes
{
    size_t head, tail, length, inputLength;
};

void runTwoStageVariants(const TwoStageSizes& s, const std::vector<float>& first, const std::vector<float>& input,
                         const std::vector<std::vector<size_t>>& callCycles, const std::vector<Reload>& reloads);

void checkTwoStage(const TwoStageSizes& s, const std::vector<std::vector<size_t>>& callCycles, bool withReloads)
{
    const std::vector<float> first = responseWithGap(s.length, 2 * s.tail + 10, 2 * s.tail + 5, 11);
    const std::vector<float> input =
        inputWithSilence(s.inputLength, std::min(s.length + 3 * s.tail, s.inputLength / 4), 12);
    std::vector<Reload> reloads;
    if (withReloads)
    {
        const size_t n = s.inputLength;
        reloads = {
            {n / 12, convtest::randomResponse(s.length, 13)},                  // same length
            {2 * n / 12 + 1, convtest::randomResponse(2 * s.tail + 50, 14)},   // tail stage shorter
            {3 * n / 12 + 3, convtest::randomResponse(s.tail - 10, 15)},       // head only: tail stages silent
            {4 * n / 12 + 7, responseWithGap(s.length + 3 * s.tail, 0, 9, 16)}, // longer than init
            {5 * n / 12, convtest::randomResponse(s.tail + 3, 17)},           // tail0 with a few samples
            {6 * n / 12 + 5, {}, true},
            {7 * n / 12 + 2, first},
            {9 * n / 12 + 11, convtest::randomResponse(3 * s.tail, 18)},
            {10 * n / 12, {}},                                               // empty: keeps the old one
        };
    }
    runTwoStageVariants(s, first, input, callCycles, reloads);
}

// Every variant of the convolver, under every cycle of calls, against the plain two-stage convolver.
void runTwoStageVariants(const TwoStageSizes& s, const std::vector<float>& first, const std::vector<float>& input,
                         const std::vector<std::vector<size_t>>& callCycles, const std::vector<Reload>& reloads)
{
    const std::vector<float> zeros(3 * s.length + 4 * s.tail, 0.0f);
    std::vector<std::unique_ptr<TwoStageSpectra>> spectra;
    const auto spectraOf = [&](const std::vector<float>& ir) -> const TwoStageSpectra& {
        spectra.push_back(std::make_unique<TwoStageSpectra>());
        spectra.back()->make(s.head, s.tail, ir.data(), ir.size());
        return *spectra.back();
    };

    for (const std::vector<size_t>& cycle : callCycles)
        for (const TwoStageVariant& v : twoStageVariants)
        {
            const std::vector<size_t> calls = callLengths(cycle, input.size(), s.head);
            PacedTwoStage convolver;
            convtest::PlainTwoStage plain;
            plain.init(s.head, s.tail, first.data(), first.size());
            if (v.fromSpectra)
                ASSERT_TRUE(convolver.init(s.head, s.tail, spectraOf(first)));
            else
                ASSERT_TRUE(convolver.init(s.head, s.tail, first.data(), first.size()));
            bool spreading = v.spread;
            convolver.spreadTailWork(spreading, v.finishedBy);
            if (v.paced)
                convolver.tailWorkPacedByCaller();
            convolver.paced = v.paced;
            expectSameOutput<PacedTwoStage, convtest::PlainTwoStage>(
                convolver, plain, input, calls, reloads,
                [&](PacedTwoStage& c, const std::vector<float>& ir) {
                    if (v.toggle)
                        c.spreadTailWork(spreading = !spreading);
                    if (v.fromSpectra)
                        EXPECT_TRUE(c.reloadSpectra(spectraOf(ir)));
                    else
                        EXPECT_TRUE(c.reloadImpulseResponse(ir.data(), zeros.data(), ir.size()));
                },
                [&](convtest::PlainTwoStage& p, const std::vector<float>& ir) {
                    p.reload(ir.data(), zeros.data(), ir.size());
                },
                std::string(v.name) + ", first call " + std::to_string(calls[0]));
        }
}

TEST(TwoStageConvolverBits, EveryScheduleMatchesThePlainConvolverThroughReloadsAndSilence)
{
    const size_t head = 16, tail = 128;
    std::vector<std::vector<size_t>> cycles;
    for (const CallPattern& pattern : callPatterns)
        cycles.push_back(resolve(pattern.cycle, head));
    checkTwoStage({head, tail, 5 * tail + 77, 24000}, cycles, true);
}

TEST(TwoStageConvolverBits, ShapesAndExtremeBlockSizesMatchThePlainConvolver)
{
    for (size_t length : {size_t(100), size_t(128), size_t(129), size_t(256), size_t(257)})
        checkTwoStage({16, 128, length, 3000}, {{7}, {}}, false);
    checkTwoStage({64, 64, 400, 3000}, {{7}, {}}, true); // head and tail partitions equal
    checkTwoStage({1, 16, 77, 2000}, {{1}, {}}, true);   // transforms of two points

}

// Each stage falls silent and sounds again at many places around its ring's length and the tail
// block's edges, with clears and reloads made while the histories are partly silent.
TEST(TwoStageConvolverBits, SilenceOfEveryLengthKeepsTheBits)
{
    const TwoStageSizes s{16, 64, 5 * 64 + 7, 0}; // head and tail0 rings 64 samples, the tail ring 256
    const std::vector<float> first = convtest::randomResponse(s.length, 31);
    std::vector<size_t> gaps;
    for (size_t edge : {16, 64, 128, 192, 256, 320, 384, 448})
        for (size_t g : {edge - 3, edge - 1, edge, edge + 1, edge + 9})
            gaps.push_back(g);
    gaps.insert(gaps.end(), {1000, 5, 700, 60, 1500});
    const std::vector<float> input = burstsAndGaps(gaps, 7, 32);
    const size_t n = input.size();
    runTwoStageVariants(s, first, input, {{16}, {7}, {}},
                        {
                            {n / 5, convtest::randomResponse(3 * s.tail + 1, 33)},
                            {n / 3 + 4, {}, true},
                            {n / 2 + 1, convtest::randomResponse(s.tail - 1, 34)}, // tail stages silent
                            {3 * n / 5, first},
                            {4 * n / 5 + 3, {}, true},
                        });
}

TEST(TwoStageConvolverBits, EngineSizesMatchThePlainConvolver)
{
    checkTwoStage({64, 8192, 5 * 8192 + 1234, 12 * 8192}, {{64}, {}}, true);
}

// A response whose listed partitions (in head blocks over the whole response) are silent.
std::vector<float> silentPartitions(size_t length, size_t block, const std::vector<size_t>& partitions, unsigned seed)
{
    std::vector<float> ir = convtest::randomResponse(length, seed);
    for (size_t p : partitions)
        std::fill(ir.begin() + long(std::min(length, p * block)), ir.begin() + long(std::min(length, (p + 1) * block)),
                  0.0f);
    return ir;
}

// Tail0 reads the head's input spectra, and each block's spectrum meets head partition m + 1 and
// tail0 partition m in one pass. Silent partitions that leave one of the two products alone, tail0
// shorter than the head, and reloads and clears at block edges (where the head's next history is
// formed already) and within blocks must all keep each stage's bits.
TEST(TwoStageConvolverBits, HeadAndTail0SharingTheirInputKeepTheBits)
{
    const TwoStageSizes s{16, 128, 2 * 128 + 40, 0}; // head and tail0: eight partitions each
    struct Shape
    {
        size_t length;
        std::vector<size_t> silent; // head partitions 0-7, tail0 partitions 8-15
    };
    const std::vector<Shape> shapes = {
        {s.length, {2, 10}},           // paired over different blocks: each alone
        {s.length, {3, 4}},            // a run of the head's
        {s.length, {7, 9}},            // the head's last and tail0's first beside the lone ones
        {s.length, {2, 9}},            // both of one block's pair
        {s.length, {0, 8}},            // the newest block's products
        {s.length, {9, 11, 13, 15}},   // every other one of tail0's
        {s.tail + 20, {}},             // tail0 of two partitions
        {s.tail + 1, {}},              // tail0 of one sample
        {s.length, {1, 2, 3, 4, 5, 6, 7}}, // the head's history silent
    };
    std::vector<std::vector<float>> responses;
    for (size_t i = 0; i < shapes.size(); ++i)
        responses.push_back(silentPartitions(shapes[i].length, s.head, shapes[i].silent, unsigned(40 + i)));

    std::vector<size_t> gaps;
    for (size_t g : {16, 17, 33, 48, 5, 64, 100, 15, 127, 128, 129, 31, 250})
        gaps.insert(gaps.end(), {g, 3});
    std::vector<float> input = burstsAndGaps(gaps, 23, 41);
    const std::vector<float> noise = convtest::randomSignal(4000, 42);
    input.insert(input.end(), noise.begin(), noise.end());

    // The first shape at init, the others reloaded in turn: at block edges (multiples of 16) and within.
    std::vector<Reload> reloads;
    const size_t step = input.size() / (shapes.size() + 1);
    for (size_t i = 1; i < shapes.size(); ++i)
        reloads.push_back({i * step + (i % 2 == 0 ? 0 : 5), responses[i]});
    reloads.insert(reloads.begin() + 4, {4 * step + 16, {}, true});
    runTwoStageVariants(s, responses[0], input, {{16}, {32}, {7}, {53}, {}}, reloads);
}

// Sharing is refused where the leader's ring cannot serve the follower, which then goes on alone;
// a follower gives exactly what a convolver of its own would, beside a leader cut into any calls.
TEST(UniformConvolverSharing, FollowersMatchConvolversOfTheirOwnAndRefusalsChangeNothing)
{
    const size_t block = 16;
    struct Case
    {
        const char* name;
        size_t leaderBlock, leaderLength, followerLength;
        bool shares;
    };
    const std::vector<Case> cases = {
        {"leader longer", 16, 8 * block, 3 * block + 1, true},
        {"same length", 16, 8 * block, 8 * block, true},
        {"one partition", 16, 5 * block, 5, true},
        {"leader ring shorter", 16, 4 * block, 5 * block, false},
        {"other block size", 32, 8 * block, 2 * block, false},
        {"leader empty", 16, 0, 2 * block, false},
    };
    const std::vector<float> input = inputWithSilence(3000, 200, 51);
    for (const Case& c : cases)
    {
        const std::vector<float> leaderIr = convtest::randomResponse(c.leaderLength, 52);
        const std::vector<float> followerIr = responseWithGap(c.followerLength, block, block, 53);
        UniformConvolver leader, follower, leaderAlone, followerAlone;
        ASSERT_TRUE(leader.init(c.leaderBlock, leaderIr.data(), leaderIr.size()));
        ASSERT_TRUE(leaderAlone.init(c.leaderBlock, leaderIr.data(), leaderIr.size()));
        ASSERT_TRUE(follower.init(block, followerIr.data(), followerIr.size()));
        ASSERT_TRUE(followerAlone.init(block, followerIr.data(), followerIr.size()));
        EXPECT_EQ(follower.shareInputOf(leader), c.shares) << c.name;
        EXPECT_FALSE(leader.shareInputOf(leader)) << c.name;
        if (c.shares)
            EXPECT_FALSE(leader.shareInputOf(follower)) << c.name << ": a follower leads no one";

        // The leader in ragged calls cut at its block edges (which leaves its bits as they are); the
        // follower after each of its blocks that the leader has completed.
        std::vector<float> lead(input.size()), leadAlone(input.size()), out(input.size()), outAlone(input.size());
        const std::vector<size_t> calls = callLengths({}, input.size(), block);
        size_t done = 0, followed = 0;
        for (size_t n : calls)
        {
            leaderAlone.process(input.data() + done, leadAlone.data() + done, n);
            for (size_t end = done + n; done < end;)
            {
                const size_t piece = std::min(end - done, c.leaderBlock - done % c.leaderBlock);
                leader.process(input.data() + done, lead.data() + done, piece);
                done += piece;
                for (; followed + block <= done; followed += block)
                {
                    follower.processLeaderBlock(input.data() + followed, out.data() + followed);
                    followerAlone.process(input.data() + followed, outAlone.data() + followed, block);
                }
            }
        }
        EXPECT_EQ(lead, leadAlone) << c.name;
        EXPECT_EQ(out, outAlone) << c.name;
        if (c.shares)
        {
            std::vector<float> silence(block, 5.0f);
            follower.process(input.data(), silence.data(), block);
            EXPECT_EQ(silence, std::vector<float>(block, 0.0f)) << c.name << ": a follower's own process";
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(PartitionSpectra, MarksSilentPartitionsAndRoundsTheBlockSize)
{
    const std::vector<float> ir = responseWithGap(10 * 16 + 3, 2 * 16, 3 * 16 + 1, 1); // partitions 2, 3, 4 silent
    PartitionSpectra spectra;
    ASSERT_TRUE(spectra.make(13, ir.data(), ir.size()));
    EXPECT_EQ(spectra.blockSize, 16u);
    EXPECT_EQ(spectra.complexSize, 17u);
    EXPECT_EQ(spectra.irLength, ir.size());
    ASSERT_EQ(spectra.size(), 11u);
    for (size_t i = 0; i <= spectra.size(); ++i)
        EXPECT_EQ(spectra.isZero(i), i >= 2 && i <= 4 ? true : i == spectra.size()) << i;

    PartitionSpectra empty, none;
    EXPECT_TRUE(empty.make(16, ir.data(), 0));
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(none.make(0, ir.data(), ir.size()));
    EXPECT_EQ(none.size(), 0u);
}

TEST(TwoStageSpectra, CutsTheResponseAsInitDoes)
{
    const std::vector<float> ir = convtest::randomResponse(2 * 128 + 1, 3);
    TwoStageSpectra s;
    ASSERT_TRUE(s.make(100, 20, ir.data(), ir.size())); // either order: head 32, tail 128
    EXPECT_EQ(s.headBlockSize, 32u);
    EXPECT_EQ(s.tailBlockSize, 128u);
    EXPECT_EQ(s.head.size(), 4u);
    EXPECT_EQ(s.tail0.size(), 4u);
    EXPECT_EQ(s.tail.size(), 1u);
    EXPECT_EQ(s.tail.irLength, 1u);
    EXPECT_FALSE(s.make(0, 128, ir.data(), ir.size()));
}

// Spectra made for other block sizes are refused and change nothing; so is a raw reload into a
// convolver that holds no response storage of its own.
TEST(TwoStageConvolverSpectra, OtherBlockSizesAndRawReloadsAreRefused)
{
    const std::vector<float> ir = convtest::randomResponse(700, 5);
    const std::vector<float> input = convtest::randomSignal(2000, 6);
    TwoStageSpectra mine, otherHead, otherTail;
    mine.make(16, 128, ir.data(), ir.size());
    otherHead.make(32, 128, ir.data(), ir.size());
    otherTail.make(16, 256, ir.data(), ir.size());

    TwoStageConvolver refused, reference;
    EXPECT_FALSE(refused.init(16, 256, mine));
    ASSERT_TRUE(refused.init(16, 128, mine));
    ASSERT_TRUE(reference.init(16, 128, mine));
    std::vector<float> out(input.size()), expected(input.size());
    refused.process(input.data(), out.data(), 1000);
    EXPECT_FALSE(refused.reloadSpectra(otherHead));
    EXPECT_FALSE(refused.reloadSpectra(otherTail));
    const std::vector<float> zeros(ir.size(), 0.0f);
    EXPECT_FALSE(refused.reloadImpulseResponse(input.data(), zeros.data(), 300));
    refused.process(input.data() + 1000, out.data() + 1000, 1000);
    reference.process(input.data(), expected.data(), 1000);
    reference.process(input.data() + 1000, expected.data() + 1000, 1000);
    EXPECT_EQ(out, expected);
}
} // namespace

namespace
{
// Convolvers of different sizes working in one shared scratch, in turn, in ragged calls, with their tail work
// paced from outside: each gives the plain convolver's output, as does one whose scratch was too small to share.
TEST(SharedWorkspace, ConvolversTakingTurnsInOneScratchKeepTheirBits)
{
    struct Member
    {
        size_t head, tail, length;
        size_t reserved; // block size the scratch is reserved for when this one is built
    };
    const Member members[] = {{16, 128, 900, 128}, {32, 64, 150, 128}, {4, 16, 70, 128}, {64, 256, 1500, 128}};
    conv::Workspace shared;
    std::vector<std::unique_ptr<PacedTwoStage>> convolvers;
    std::vector<convtest::PlainTwoStage> plains(std::size(members));
    std::vector<std::vector<float>> irs;
    for (size_t m = 0; m < std::size(members); ++m)
    {
        const Member& s = members[m];
        shared.reserve(s.reserved); // the last one's tail block (256) does not fit: it keeps its own scratch
        irs.push_back(convtest::randomResponse(s.length, unsigned(40 + m)));
        convolvers.push_back(std::make_unique<PacedTwoStage>());
        ASSERT_TRUE(convolvers.back()->init(s.head, s.tail, irs.back().data(), s.length, &shared));
        convolvers.back()->tailWorkPacedByCaller();
        convolvers.back()->paced = true;
        plains[m].init(s.head, s.tail, irs.back().data(), s.length);
    }
    const std::vector<float> input = convtest::randomSignal(6000, 50);
    const size_t cycle[] = {1, 37, 128, 5, 300, 64};
    std::vector<std::vector<float>> out(std::size(members), std::vector<float>(input.size(), 9.0f));
    std::vector<std::vector<float>> expected(std::size(members), std::vector<float>(input.size(), 7.0f));
    for (size_t done = 0, call = 0; done < input.size(); ++call)
    {
        const size_t n = std::min(cycle[call % std::size(cycle)], input.size() - done);
        for (size_t m = 0; m < std::size(members); ++m)
        {
            convolvers[m]->process(input.data() + done, out[m].data() + done, n);
            plains[m].process(input.data() + done, expected[m].data() + done, n);
        }
        done += n;
    }
    for (size_t m = 0; m < std::size(members); ++m)
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ(out[m][i], expected[m][i]) << "convolver " << m << ", sample " << i;
}
} // namespace

namespace
{
// A stereo pair on one set of spectra, its tail work advanced side by side under budgets of every size, its calls
// made one side after the other or as a pair (tail0's products side by side): each side gives the plain
// convolver's output, also while one side is silent (its products skipped, the other's not) and after one side
// alone is reloaded (the two part, then meet again when both reload the same response).
class PairedTwoStage : public ::testing::TestWithParam<bool>
{
};

INSTANTIATE_TEST_SUITE_P(CallsMade, PairedTwoStage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AsAPair" : "OneAfterTheOther"; });

TEST_P(PairedTwoStage, APairAdvancedTogetherKeepsEachSidesBits)
{
    const bool paired = GetParam();
    const size_t head = 16, tail = 128, length = 6 * tail + 40;
    const std::vector<float> first = convtest::randomResponse(length, 60), second = convtest::randomResponse(length - 300, 61);
    TwoStageSpectra firstSpectra, secondSpectra;
    ASSERT_TRUE(firstSpectra.make(head, tail, first.data(), first.size()));
    ASSERT_TRUE(secondSpectra.make(head, tail, second.data(), second.size()));
    const std::vector<float> zeros(2 * length, 0.0f);

    std::vector<float> inputs[2] = {convtest::randomSignal(9000, 62), convtest::randomSignal(9000, 63)};
    std::fill(inputs[1].begin() + 2000, inputs[1].begin() + 3500, 0.0f); // one side silent for a while
    TwoStageConvolver sides[2];
    convtest::PlainTwoStage plains[2];
    for (int k = 0; k < 2; ++k)
    {
        ASSERT_TRUE(sides[k].init(head, tail, firstSpectra));
        sides[k].tailWorkPacedByCaller();
        plains[k].init(head, tail, first.data(), first.size());
    }
    struct Reload
    {
        size_t at;
        int side; // 2: both
        bool toSecond;
    };
    const Reload reloads[] = {{4000, 0, true}, {5000, 1, true}, {7000, 2, false}};
    const double budgets[] = {0.0, 300.0, 2000.0, 129.0, 1e9, 700.0, 0.0, 5000.0};
    const size_t cycle[] = {16, 1, 37, 128, 16, 5, 200};
    std::vector<float> out[2], expected[2];
    for (int k = 0; k < 2; ++k)
    {
        out[k].assign(inputs[0].size(), 9.0f);
        expected[k].assign(inputs[0].size(), 7.0f);
    }
    size_t next = 0;
    for (size_t done = 0, call = 0; done < inputs[0].size(); ++call)
    {
        for (; next < std::size(reloads) && reloads[next].at <= done; ++next)
            for (int k = 0; k < 2; ++k)
                if (reloads[next].side == 2 || reloads[next].side == k)
                {
                    const std::vector<float>& ir = reloads[next].toSecond ? second : first;
                    EXPECT_TRUE(sides[k].reloadSpectra(reloads[next].toSecond ? secondSpectra : firstSpectra));
                    plains[k].reload(ir.data(), zeros.data(), ir.size());
                }
        const size_t n = std::min(cycle[call % std::size(cycle)], inputs[0].size() - done);
        if (paired)
            TwoStageConvolver::processPair(sides[0], inputs[0].data() + done, out[0].data() + done, sides[1],
                                           inputs[1].data() + done, out[1].data() + done, n);
        for (int k = 0; k < 2; ++k)
        {
            if (!paired)
                sides[k].process(inputs[k].data() + done, out[k].data() + done, n);
            plains[k].process(inputs[k].data() + done, expected[k].data() + done, n);
        }
        TwoStageConvolver::advanceTailWork(sides[0], sides[1], budgets[call % std::size(budgets)]);
        done += n;
    }
    for (int k = 0; k < 2; ++k)
        for (size_t i = 0; i < out[k].size(); ++i)
            ASSERT_EQ(out[k][i], expected[k][i]) << "side " << k << ", sample " << i;
}
} // namespace

namespace
{
// Twins fed the same input (the early convolvers of a slot), run side by side: each gives exactly what it gives
// alone, through responses with silent partitions in different places, silent stretches of input, ragged calls
// and a reload of one twin that parts them for a while (different partition counts) until the other follows.
TEST(UniformConvolverBits, TwinsSideBySideKeepEachOnesBits)
{
    const size_t block = 32, length = 900;
    const std::vector<float> irs[2] = {responseWithGap(length, 200, 150, 70), responseWithGap(length, 500, 64, 71)};
    const std::vector<float> shorter = convtest::randomResponse(length / 2, 72);
    const std::vector<float> input = inputWithSilence(12000, 2 * length, 73);
    for (const auto& cycle : {std::vector<size_t>{block}, std::vector<size_t>{1, 37, 32, 5, 100}, std::vector<size_t>{}})
    {
        UniformConvolver twins[2], alone[2];
        for (int k = 0; k < 2; ++k)
        {
            ASSERT_TRUE(twins[k].init(block, irs[k].data(), irs[k].size()));
            ASSERT_TRUE(alone[k].init(block, irs[k].data(), irs[k].size()));
        }
        std::vector<float> out[2], expected[2];
        for (int k = 0; k < 2; ++k)
        {
            out[k].assign(input.size(), 9.0f);
            expected[k].assign(input.size(), 7.0f);
        }
        size_t done = 0;
        for (size_t n : callLengths(cycle, input.size(), block))
        {
            if (done <= 5000 && done + n > 5000) // one twin reloads: the two part
                for (UniformConvolver* c : {&twins[0], &alone[0]})
                    c->reloadImpulseResponse(shorter.data(), shorter.size());
            if (done <= 7000 && done + n > 7000) // the other follows: they meet again
                for (UniformConvolver* c : {&twins[1], &alone[1]})
                    c->reloadImpulseResponse(shorter.data(), shorter.size());
            UniformConvolver::processTwins(twins[0], twins[1], input.data() + done, out[0].data() + done,
                                           out[1].data() + done, n);
            for (int k = 0; k < 2; ++k)
                alone[k].process(input.data() + done, expected[k].data() + done, n);
            done += n;
        }
        for (int k = 0; k < 2; ++k)
            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_EQ(out[k][i], expected[k][i]) << "twin " << k << ", sample " << i;
    }
}
} // namespace
