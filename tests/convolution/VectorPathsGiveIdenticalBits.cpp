// The AVX2 and AVX-512 paths of the real FFT and of the spectrum products must give exactly the SSE2
// path's bits, so the plug-in sounds the same on every processor.
#include "convolution/RealFFT.h"
#include "convolution/UniformConvolver.h"
#include "convolution/VectorPath.h"
#include "ConvolutionTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
using conv::VectorPath;

const VectorPath widerPaths[] = {VectorPath::avx2, VectorPath::avx512};

// Runs `run` once on each path the processor has and restores the best one; skips where it has only SSE2.
class VectorPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (conv::BestVectorPath() == VectorPath::sse2)
            GTEST_SKIP() << "no AVX2 on this processor";
    }
    void TearDown() override { conv::SelectVectorPath(conv::BestVectorPath()); }

    template <typename Result>
    void expectSameBits(const std::function<Result()>& run, const std::string& what)
    {
        ASSERT_TRUE(conv::SelectVectorPath(VectorPath::sse2));
        const Result sse2 = run();
        for (VectorPath path : widerPaths)
        {
            if (!conv::SelectVectorPath(path))
                continue;
            const Result wide = run();
            const std::string where = what + (path == VectorPath::avx2 ? " on AVX2" : " on AVX-512");
            ASSERT_EQ(sse2.size(), wide.size()) << where;
            // Bits, not values: -0 against +0 or a NaN's payload count too.
            for (size_t i = 0; i < sse2.size(); ++i)
                ASSERT_EQ(0, std::memcmp(&sse2[i], &wide[i], sizeof(sse2[i]))) << where << " at " << i;
        }
    }

    // way(false), the way under test, gives the same bits on every path and the bits of way(true), the plain way.
    void expectSameBitsAsThePlainWay(const std::function<std::vector<float>(bool)>& way, const std::string& what)
    {
        expectSameBits<std::vector<float>>([&] { return way(false); }, what);
        const std::vector<float> plain = way(true), tested = way(false);
        ASSERT_EQ(0, std::memcmp(plain.data(), tested.data(), plain.size() * sizeof(float))) << what;
    }
};

using Floats = std::vector<float>;

// Inputs that reach different corners: ordinary noise, exact zeros (signed zeros in the results),
// tiny values and huge ones.
std::vector<Floats> signalsOfLength(size_t n)
{
    Floats noise = convtest::randomSignal(n, unsigned(n));
    Floats holes = noise, tiny = noise, huge = noise;
    for (size_t i = 0; i < n; i += 3)
        holes[i] = 0.0f;
    for (float& x : tiny)
        x *= 1e-38f;
    for (float& x : huge)
        x *= 1e30f;
    return {noise, holes, Floats(n, 0.0f), tiny, huge};
}

TEST_F(VectorPaths, RealFFTForwardAndInverseAtEveryLength)
{
    for (size_t n = 2; n <= 65536; n *= 2)
    {
        const size_t bins = realfft::RealFFT::ComplexSize(n);
        realfft::RealFFT fft;
        fft.init(n);
        for (const Floats& x : signalsOfLength(n))
        {
            // Forward, then the inverse of that spectrum.
            expectSameBits<Floats>(
                [&] {
                    Floats re(bins), im(bins), y(n);
                    fft.fft(x.data(), re.data(), im.data());
                    fft.ifft(y.data(), re.data(), im.data());
                    Floats all = re;
                    all.insert(all.end(), im.begin(), im.end());
                    all.insert(all.end(), y.begin(), y.end());
                    return all;
                },
                "n=" + std::to_string(n));
        }
        // The inverse of a spectrum no real signal has (non-zero edge imaginary parts).
        const Floats re = convtest::randomSignal(bins, unsigned(n) + 1);
        const Floats im = convtest::randomSignal(bins, unsigned(n) + 2);
        expectSameBits<Floats>(
            [&] {
                Floats y(n);
                fft.ifft(y.data(), re.data(), im.data());
                return y;
            },
            "inverse n=" + std::to_string(n));
    }
}

TEST_F(VectorPaths, ProductsAndSumsAtEveryTailLengthAndOffset)
{
    const size_t longest = 8193 + 3 + 17; // room for the shifted factors of a run of 17 products
    const Floats a = convtest::randomSignal(longest, 1), b = convtest::randomSignal(longest, 2);
    const Floats c = convtest::randomSignal(longest, 3), d = convtest::randomSignal(longest, 4);
    const Floats accRe = convtest::randomSignal(longest, 5), accIm = convtest::randomSignal(longest, 6);
    std::vector<size_t> counts;
    for (size_t count = 0; count <= 40; ++count)
        counts.push_back(count);
    counts.push_back(65);
    counts.push_back(80);
    counts.push_back(513);
    counts.push_back(8193);
    for (size_t count : counts)
        for (size_t offset : {0, 1, 3}) // plain float arrays: no alignment to rely on
        {
            const std::string what = "count=" + std::to_string(count) + " offset=" + std::to_string(offset);
            expectSameBits<Floats>(
                [&] {
                    Floats re = accRe, im = accIm;
                    conv::ComplexMultiplyAccumulate(re.data() + offset, im.data() + offset, a.data() + offset,
                                                    b.data() + offset, c.data() + offset, d.data() + offset, count);
                    re.insert(re.end(), im.begin(), im.end());
                    return re;
                },
                "product " + what);
            expectSameBits<Floats>(
                [&] {
                    Floats sum(longest, 7.0f);
                    conv::Sum(sum.data() + offset, a.data() + offset, b.data() + offset, count);
                    return sum;
                },
                "sum " + what);
            // Two sums sharing a factor: the same bits on every path and as two separate products.
            const auto two = [&](bool separately) {
                const float* const factors[6] = {a.data() + offset, b.data() + offset, c.data() + offset,
                                                 d.data() + offset, d.data() + offset, c.data() + offset};
                Floats re0 = accRe, im0 = accIm, re1 = accIm, im1 = accRe;
                float* sums[4] = {re0.data() + offset, im0.data() + offset, re1.data() + offset, im1.data() + offset};
                if (separately)
                    for (int k = 0; k < 2; ++k)
                        conv::ComplexMultiplyAccumulate(sums[2 * k], sums[2 * k + 1], factors[0], factors[1],
                                                        factors[2 + 2 * k], factors[3 + 2 * k], count);
                else
                    conv::ComplexMultiplyAccumulateTwo(sums[0], sums[1], sums[2], sums[3], factors, count);
                for (const Floats* x : {&im0, &re1, &im1})
                    re0.insert(re0.end(), x->begin(), x->end());
                return re0;
            };
            expectSameBitsAsThePlainWay(two, "two sums, " + what);
            // A run of products: the same bits on every path and as one product after another (groups
            // of eight meet their edges at 8, 9 and 17, groups of six at 6, 7 and 13); a run of two
            // sums as two runs.
            for (size_t products : {1, 6, 7, 8, 9, 13, 17})
            {
                std::vector<const float*> factors;
                for (size_t j = 0; j < products; ++j)
                    for (const Floats* x : {&a, &b, &c, &d})
                        factors.push_back(x->data() + offset + j);
                const auto run = [&](bool oneByOne) {
                    Floats re = accRe, im = accIm;
                    if (oneByOne)
                        for (size_t j = 0; j < products; ++j)
                            conv::ComplexMultiplyAccumulate(re.data() + offset, im.data() + offset, factors[4 * j],
                                                            factors[4 * j + 1], factors[4 * j + 2],
                                                            factors[4 * j + 3], count);
                    else
                        conv::ComplexMultiplyAccumulateRun(re.data() + offset, im.data() + offset, factors.data(),
                                                           products, count);
                    re.insert(re.end(), im.begin(), im.end());
                    return re;
                };
                const std::string runWhat = "run of " + std::to_string(products) + ", " + what;
                expectSameBitsAsThePlainWay(run, runWhat);

                // Runs of two sums: (c, d) shared by (a, b) and (d, c), against two single runs.
                std::vector<const float*> both, first, second;
                for (size_t j = 0; j < products; ++j)
                {
                    const float *re = c.data() + offset + j, *im = d.data() + offset + j;
                    const float *aRe = a.data() + offset + j, *aIm = b.data() + offset + j;
                    both.insert(both.end(), {re, im, aRe, aIm, im, re});
                    first.insert(first.end(), {aRe, aIm, re, im});
                    second.insert(second.end(), {im, re, re, im});
                }
                const auto twoSums = [&](bool asTwoRuns) {
                    Floats re0 = accRe, im0 = accIm, re1 = accIm, im1 = accRe;
                    float *r0 = re0.data() + offset, *m0 = im0.data() + offset;
                    float *r1 = re1.data() + offset, *m1 = im1.data() + offset;
                    if (asTwoRuns)
                    {
                        conv::ComplexMultiplyAccumulateRun(r0, m0, first.data(), products, count);
                        conv::ComplexMultiplyAccumulateRun(r1, m1, second.data(), products, count);
                    }
                    else
                        conv::ComplexMultiplyAccumulateTwoRun(r0, m0, r1, m1, both.data(), products, count);
                    for (const Floats* part : {&im0, &re1, &im1})
                        re0.insert(re0.end(), part->begin(), part->end());
                    return re0;
                };
                expectSameBitsAsThePlainWay(twoSums, "two sums, " + runWhat);

                // Runs of four sums: blocks (c, d) and (d, c) each meet partitions (a, b) and (b, a), against
                // the two runs of two sums each side would take.
                std::vector<const float*> four, left, right;
                for (size_t j = 0; j < products; ++j)
                {
                    const float *re = c.data() + offset + j, *im = d.data() + offset + j;
                    const float *aRe = a.data() + offset + j, *aIm = b.data() + offset + j;
                    four.insert(four.end(), {re, im, im, re, aRe, aIm, aIm, aRe});
                    left.insert(left.end(), {re, im, aRe, aIm, aIm, aRe});
                    right.insert(right.end(), {im, re, aRe, aIm, aIm, aRe});
                }
                const auto fourSums = [&](bool asTwoPasses) {
                    std::vector<Floats> parts = {accRe, accIm, accIm, accRe, b, a, d, c};
                    float* sums[8];
                    for (int k = 0; k < 8; ++k)
                        sums[k] = parts[size_t(k)].data() + offset;
                    if (asTwoPasses)
                    {
                        conv::ComplexMultiplyAccumulateTwoRun(sums[0], sums[1], sums[2], sums[3], left.data(),
                                                              products, count);
                        conv::ComplexMultiplyAccumulateTwoRun(sums[4], sums[5], sums[6], sums[7], right.data(),
                                                              products, count);
                    }
                    else
                        conv::ComplexMultiplyAccumulateFourRun(sums, four.data(), products, count);
                    Floats all;
                    for (const Floats& part : parts)
                        all.insert(all.end(), part.begin(), part.end());
                    return all;
                };
                expectSameBitsAsThePlainWay(fourSums, "four sums, " + runWhat);
            }
        }
}

// A spectrum packed into n bins (the real Nyquist bin in place of bin 0's zero imaginary part) gives, through
// the products and back, the bits the n + 1 bins give: the first bin's lane is no ordinary complex one.
TEST_F(VectorPaths, PackedSpectraGiveTheBitsOfWholeOnes)
{
    for (size_t n : {1, 2, 4, 8, 16, 32, 64, 512})
    {
        realfft::RealFFT fft;
        fft.init(2 * n);
        const size_t padded = conv::PaddedCount(n + 1);
        // Three products of transformed signals (zero-padded halves, as the convolvers make them).
        std::vector<Floats> spectra;
        for (unsigned seed = 0; seed < 6; ++seed)
        {
            Floats x = convtest::randomSignal(2 * n, seed + 11);
            std::fill(x.begin() + long(n), x.end(), 0.0f);
            Floats spectrum(2 * padded, 0.0f);
            fft.fft(x.data(), spectrum.data(), spectrum.data() + padded);
            spectra.push_back(spectrum);
        }
        const auto convolve = [&](bool packed) {
            std::vector<Floats> factors = spectra;
            std::vector<const float*> list;
            for (Floats& f : factors)
            {
                if (packed)
                    conv::PackSpectrum(f.data(), f.data() + padded, n);
                list.push_back(f.data());
                list.push_back(f.data() + padded);
            }
            Floats sum(2 * padded, 0.0f);
            conv::ComplexMultiplyAccumulateRun(sum.data(), sum.data() + padded, list.data(), 3,
                                               packed ? conv::PaddedCount(n) : n + 1);
            if (packed)
                conv::UnpackSpectrum(sum.data(), sum.data() + padded, n);
            Floats out(2 * n);
            fft.ifft(out.data(), sum.data(), sum.data() + padded);
            return out;
        };
        expectSameBitsAsThePlainWay([&](bool whole) { return convolve(!whole); }, "n=" + std::to_string(n));
    }
}

TEST_F(VectorPaths, ConvolverOutputThroughEveryStage)
{
    const Floats ir = convtest::randomResponse(5000, 7), input = convtest::randomSignal(20000, 8);
    expectSameBits<Floats>(
        [&] {
            conv::UniformConvolver convolver;
            convolver.init(256, ir.data(), ir.size());
            return convtest::runInCalls(convolver, input, {1, 37, 256, 700});
        },
        "convolver");
}

TEST(VectorPathSelection, SseIsAlwaysThereAndTheBestPathIsTheDefault)
{
    EXPECT_EQ(conv::CurrentVectorPath(), conv::BestVectorPath());
    EXPECT_TRUE(conv::SelectVectorPath(VectorPath::sse2));
    EXPECT_EQ(conv::CurrentVectorPath(), VectorPath::sse2);
    // A wider path is refused exactly where the processor lacks it, and then the path stays.
    for (VectorPath path : widerPaths)
    {
        const VectorPath before = conv::CurrentVectorPath();
        const bool runs = path <= conv::BestVectorPath();
        EXPECT_EQ(conv::SelectVectorPath(path), runs);
        EXPECT_EQ(conv::CurrentVectorPath(), runs ? path : before);
    }
    conv::SelectVectorPath(conv::BestVectorPath());
}
} // namespace
