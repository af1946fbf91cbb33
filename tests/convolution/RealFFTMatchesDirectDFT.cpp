/*
 * Checks realfft::RealFFT at every power-of-two length from 2 to 65536 against a DFT summed in
 * long double, both forward and inverse, and checks that a round trip returns the input. The
 * convention tests pin the layout the convolver relies on: n / 2 + 1 bins, a forward transform
 * with a negative exponent, and an inverse scaled by 1 / n. Other tests check that the inverse of
 * a spectral product is a circular convolution, that lengths which are not powers of two leave
 * buffers untouched, and that exact output bits match stored hashes. The last tests show that
 * instances of one length sharing tables survive others being reinitialised or destroyed.
 */
#include "convolution/RealFFT.h"
#include "ConvolutionTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <cstring>
#include <vector>

namespace
{
using realfft::RealFFT;

// Bins (or samples) to check against the slow reference: all of them for small lengths, a spread
// including the edges for large ones.
std::vector<size_t> indicesToCheck(size_t count, size_t n)
{
    // Up to 4096 every index is checked; above that, an O(n) reference sum per index over all
    // indices would be too slow.
    std::vector<size_t> idx;
    if (n <= 4096)
    {
        for (size_t i = 0; i < count; ++i)
            idx.push_back(i);
        return idx;
    }
    // Edge and quarter-point indices that a wrong packing or twiddle is most likely to break.
    idx = {0, 1, 2, 3, n / 8, n / 4 - 1, n / 4, n / 4 + 1, n / 2 - 2, n / 2 - 1};
    // True for both callers (n / 2 + 1 bins or n samples), so n / 2 is always a valid index here.
    if (count > n / 2)
        idx.push_back(n / 2);
    // Seeded by n, so each length checks the same 40 indices on every run; repeated indices do no
    // harm.
    std::mt19937 rng{static_cast<unsigned>(n)};
    for (int i = 0; i < 40; ++i)
        idx.push_back(rng() % count);
    return idx;
}

// Cosine and sine of 2 * pi * i / n for each i. The reference looks up (j * k) mod n instead of
// evaluating a large angle, so each term stays as precise as the table.
struct LongDoubleTrig
{
    explicit LongDoubleTrig(size_t n) : c(n), s(n)
    {
        // 8 * atan(1) is 2 * pi.
        const long double twoPi = 8.0L * std::atan(1.0L);
        for (size_t i = 0; i < n; ++i)
        {
            c[i] = std::cos(twoPi * (long double)i / (long double)n);
            s[i] = std::sin(twoPi * (long double)i / (long double)n);
        }
    }
    std::vector<long double> c, s;
};

double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

class RealFFTAtEveryLength : public ::testing::TestWithParam<size_t>
{
};

TEST_P(RealFFTAtEveryLength, ForwardMatchesLongDoubleDFT)
{
    const size_t n = GetParam();
    const std::vector<float> x = convtest::randomSignal(n, unsigned(n) + 7);
    RealFFT fft;
    fft.init(n);
    // Prefilled with 99 so any bin the transform fails to write shows up as a mismatch.
    std::vector<float> re(RealFFT::ComplexSize(n), 99.0f), im(RealFFT::ComplexSize(n), 99.0f);
    fft.fft(x.data(), re.data(), im.data());

    const LongDoubleTrig trig(n);
    // Float rounding of each value plus a double-precision slack on the signal's scale.
    const double slack = 1e-12 * rms(x) * std::sqrt(double(n));
    for (size_t k : indicesToCheck(n / 2 + 1, n))
    {
        long double sr = 0.0L, si = 0.0L;
        for (size_t j = 0; j < n; ++j)
        {
            // Reduced mod n because the angle is periodic in n; j * k stays below 2^31 even at n =
            // 65536.
            const size_t a = (j * k) % n;
            sr += (long double)x[j] * trig.c[a];
            si -= (long double)x[j] * trig.s[a];
        }
        // Allowed error: 2^-24 of the reference's size, about one float rounding at that
        // magnitude, plus the slack.
        ASSERT_NEAR(re[k], double(sr), std::ldexp(std::fabs(double(sr)), -24) + slack) << "n=" << n << " k=" << k;
        ASSERT_NEAR(im[k], double(si), std::ldexp(std::fabs(double(si)), -24) + slack) << "n=" << n << " k=" << k;
    }
    // Bins 0 and n / 2 of a real signal are real, so their imaginary parts must be exactly zero.
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[n / 2], 0.0f);
}

TEST_P(RealFFTAtEveryLength, InverseMatchesLongDoubleFormulaAndIgnoresEdgeImaginaryParts)
{
    const size_t n = GetParam();
    const size_t bins = RealFFT::ComplexSize(n);
    std::vector<float> re = convtest::randomSignal(bins, unsigned(n) + 11);
    std::vector<float> im = convtest::randomSignal(bins, unsigned(n) + 13);
    im[0] = 1234.5f; // never read
    // The imaginary parts of both edge bins get garbage and the reference ignores them, so the
    // test passes only if ifft never reads them.
    im[n / 2] = -987.0f;
    RealFFT fft;
    fft.init(n);
    std::vector<float> data(n, 99.0f);
    fft.ifft(data.data(), re.data(), im.data());

    const LongDoubleTrig trig(n);
    const double slack = 1e-12 * std::sqrt(double(n)) / double(n) * 2.0 * rms(re);
    for (size_t j : indicesToCheck(n, n))
    {
        // Bin n / 2 contributes re[n / 2] * (-1)^j. Bins 1 to n / 2 - 1 each stand for a conjugate
        // pair, hence the factor 2 on re * cos - im * sin.
        long double sum = (long double)re[0] + ((j % 2) ? -1.0L : 1.0L) * (long double)re[n / 2];
        for (size_t k = 1; k < n / 2; ++k)
        {
            const size_t a = (j * k) % n;
            sum += 2.0L * ((long double)re[k] * trig.c[a] - (long double)im[k] * trig.s[a]);
        }
        // Divided by n, the inverse's scale.
        const double expected = double(sum / (long double)n);
        ASSERT_NEAR(data[j], expected, std::ldexp(std::fabs(expected), -24) + slack) << "n=" << n << " j=" << j;
    }
}

TEST_P(RealFFTAtEveryLength, RoundTripReturnsTheInput)
{
    const size_t n = GetParam();
    const std::vector<float> x = convtest::randomSignal(n, unsigned(n) + 3);
    RealFFT fft;
    fft.init(n);
    std::vector<float> re(RealFFT::ComplexSize(n)), im(RealFFT::ComplexSize(n)), back(n);
    fft.fft(x.data(), re.data(), im.data());
    fft.ifft(back.data(), re.data(), im.data());
    double worst = 0.0;
    for (size_t j = 0; j < n; ++j)
        worst = std::max(worst, std::fabs(double(back[j]) - double(x[j])));
    EXPECT_LT(worst, 1e-6) << "n=" << n;
}

std::vector<size_t> allLengths()
{
    std::vector<size_t> lengths;
    // Sixteen lengths: 2, 4, ..., 65536.
    for (size_t n = 2; n <= 65536; n *= 2)
        lengths.push_back(n);
    return lengths;
}

// Names each case after its length, such as n1024.
INSTANTIATE_TEST_SUITE_P(PowersOfTwo, RealFFTAtEveryLength, ::testing::ValuesIn(allLengths()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return "n" + std::to_string(info.param); });

// The packing and sign cases the convolver depends on, at small lengths and one large one.
class RealFFTConventions : public ::testing::TestWithParam<size_t>
{
protected:
    void forward(const std::vector<float>& x)
    {
        fft.init(x.size());
        re.assign(RealFFT::ComplexSize(x.size()), 99.0f);
        im.assign(RealFFT::ComplexSize(x.size()), 99.0f);
        fft.fft(x.data(), re.data(), im.data());
    }
    RealFFT fft;
    std::vector<float> re, im;
};

TEST_P(RealFFTConventions, UnitSampleAtZeroIsFlat)
{
    const size_t n = GetParam();
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    forward(x);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        EXPECT_FLOAT_EQ(re[k], 1.0f) << k;
        EXPECT_NEAR(im[k], 0.0f, 1e-7) << k;
    }
}

// A constant of 0.25 sums to 0.25 * n in bin 0, and every other bin is zero.
TEST_P(RealFFTConventions, ConstantLandsInBinZeroOnly)
{
    const size_t n = GetParam();
    forward(std::vector<float>(n, 0.25f));
    EXPECT_FLOAT_EQ(re[0], 0.25f * float(n));
    for (size_t k = 1; k <= n / 2; ++k)
    {
        EXPECT_NEAR(re[k], 0.0f, 1e-6) << k;
        EXPECT_NEAR(im[k], 0.0f, 1e-6) << k;
    }
}

// An impulse at sample 1 gives bin k = cos(2 * pi * k / n) - i sin(2 * pi * k / n), which fixes
// the forward exponent as negative.
TEST_P(RealFFTConventions, UnitSampleAtOneFixesTheSign)
{
    const size_t n = GetParam();
    std::vector<float> x(n, 0.0f);
    x[1] = 1.0f;
    forward(x);
    const double twoPi = 8.0 * std::atan(1.0);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        EXPECT_NEAR(re[k], std::cos(twoPi * double(k) / double(n)), 1e-7) << k;
        EXPECT_NEAR(im[k], -std::sin(twoPi * double(k) / double(n)), 1e-7) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, RealFFTConventions, ::testing::Values(2, 4, 8, 16, 32, 1024, 2048),
                         [](const ::testing::TestParamInfo<size_t>& info) { return "n" + std::to_string(info.param); });

TEST(RealFFT, LengthTwoIsSumAndDifference)
{
    RealFFT fft;
    fft.init(2);
    const float x[2] = {3.0f, -5.0f};
    float re[2] = {9, 9}, im[2] = {9, 9};
    fft.fft(x, re, im);
    // For n = 2 the bins are the sum 3 + (-5) = -2 and the difference 3 - (-5) = 8; the inverse
    // gives (-2 + 8) / 2 = 3 and (-2 - 8) / 2 = -5.
    EXPECT_EQ(re[0], -2.0f);
    EXPECT_EQ(re[1], 8.0f);
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[1], 0.0f);
    float back[2];
    fft.ifft(back, re, im);
    EXPECT_EQ(back[0], 3.0f);
    EXPECT_EQ(back[1], -5.0f);
}

TEST(RealFFT, ComplexSizeCountsBins)
{
    EXPECT_EQ(RealFFT::ComplexSize(2), 2u);
    // n / 2 + 1 bins: 1024 gives 513.
    EXPECT_EQ(RealFFT::ComplexSize(1024), 513u);
    EXPECT_EQ(RealFFT::ComplexSize(16384), 8193u);
}

TEST(RealFFT, InverseOfProductIsCircularConvolution)
{
    const size_t n = 64;
    const std::vector<float> a = convtest::randomSignal(n, 1), b = convtest::randomSignal(n, 2);
    RealFFT fft;
    fft.init(n);
    const size_t bins = RealFFT::ComplexSize(n);
    std::vector<float> ar(bins), ai(bins), br(bins), bi(bins), pr(bins), pi(bins), y(n);
    fft.fft(a.data(), ar.data(), ai.data());
    fft.fft(b.data(), br.data(), bi.data());
    // The complex product of the two spectra in each bin.
    for (size_t k = 0; k < bins; ++k)
    {
        pr[k] = ar[k] * br[k] - ai[k] * bi[k];
        pi[k] = ar[k] * bi[k] + ai[k] * br[k];
    }
    fft.ifft(y.data(), pr.data(), pi.data());
    for (size_t j = 0; j < n; ++j)
    {
        double expected = 0.0;
        // Index (j - m) mod n, written with + n so the unsigned subtraction cannot wrap.
        for (size_t m = 0; m < n; ++m)
            expected += double(a[m]) * b[(j + n - m) % n];
        EXPECT_NEAR(y[j], expected, 1e-5) << j;
    }
}

TEST(RealFFT, LengthThatIsNoPowerOfTwoTransformsNothing)
{
    RealFFT fft;
    std::vector<float> x(1000, 1.0f), re(501, 7.0f), im(501, 7.0f);
    // 1000, 3 and 1 are not powers of two, so both transforms must leave every buffer as it was:
    // re keeps its 7s and x its 1s.
    for (size_t n : {size_t(1000), size_t(3), size_t(1)})
    {
        fft.init(n);
        fft.fft(x.data(), re.data(), im.data());
        fft.ifft(x.data(), re.data(), im.data());
    }
    EXPECT_EQ(re, std::vector<float>(501, 7.0f));
    EXPECT_EQ(x, std::vector<float>(1000, 1.0f));
}

// Values from a fixed integer sequence: the same on every platform and standard library.
std::vector<float> fixedSignal(size_t n, uint32_t seed)
{
    std::vector<float> v(n);
    uint32_t state = seed;
    for (float& x : v)
    {
        // A 32-bit linear congruential step; unsigned arithmetic wraps it mod 2^32 the same way
        // everywhere.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23, minus 1: a value in [-1, 1) that a float holds exactly.
        x = float(state >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

// FNV-1a over each float's four bytes, low byte first. Bytes are taken by shifting, so the hash
// does not depend on the machine's byte order.
uint64_t hashBits(const std::vector<float>& v, uint64_t h)
{
    for (float x : v)
    {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b)
            h = (h ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211u;
    }
    return h;
}

// The exact bits of forward and inverse, as the convolver's sound was accepted with: faster code must
// keep the same operations in the same order (no fused multiply-add, no regrouped sums).
TEST(RealFFT, KeepsItsExactBitsAtEveryLength)
{
    // One expected hash per length, in order from 2 to 65536, indexed by which.
    const uint64_t expected[] = {
        0x130245c1edb0270bu, 0xaa18b98bdb52089cu, 0xda7921c93cf72ed3u, 0x3bfc6a684f4dc343u, // 2 .. 16
        0xd9fe35d9749cd2d8u, 0x0639ca784da5a177u, 0x222a6aa5424741dfu, 0x800f5fc2a6c3acfeu, // 32 .. 256
        0x722a234be4b9e673u, 0xb26fca02afa8ed2fu, 0x7fc573775daa4714u, 0x4fbfa6efc6f5be49u, // 512 .. 4096
        0x93be63f66dd4bf8bu, 0x30157f3a0649c93cu, 0x713956154eb8387du, 0x40e408422c9e28b7u, // 8192 .. 65536
    };
    size_t which = 0;
    for (size_t n = 2; n <= 65536; n *= 2, ++which)
    {
        RealFFT fft;
        fft.init(n);
        const std::vector<float> x = fixedSignal(n, uint32_t(n));
        std::vector<float> re(RealFFT::ComplexSize(n)), im(RealFFT::ComplexSize(n)), y(n);
        fft.fft(x.data(), re.data(), im.data());
        fft.ifft(y.data(), re.data(), im.data());
        // Chains re, then im, then y through one hash, so a changed bit in any forward or inverse
        // output changes the result.
        EXPECT_EQ(hashBits(y, hashBits(im, hashBits(re, 14695981039346656037u))), expected[which]) << "n=" << n;
    }
}

TEST(RealFFT, TransformsOfOneLengthStayValidWhenOthersGo)
{
    // The tables of a length are shared; one transform's going or changing length must not pull them
    // from under another.
    const std::vector<float> x = convtest::randomSignal(1024, 9);
    std::vector<float> expected(513), im(513), re(513);
    // Held by unique_ptr so reset can destroy it partway through the test.
    auto first = std::make_unique<RealFFT>();
    first->init(1024);
    first->fft(x.data(), expected.data(), im.data());
    RealFFT second;
    second.init(1024);
    // first moves to 2048, then to 0, and is then destroyed while second still uses length 1024.
    first->init(2048);
    first->init(0);
    first.reset();
    second.fft(x.data(), re.data(), im.data());
    EXPECT_EQ(re, expected);
    // Created after first is gone, it must still give the same bits as first did.
    RealFFT third;
    third.init(1024);
    third.fft(x.data(), re.data(), im.data());
    EXPECT_EQ(re, expected);
}

TEST(RealFFT, ReinitToAnotherLengthAndBack)
{
    RealFFT fft;
    std::vector<float> x = convtest::randomSignal(256, 5), re(129), im(129), first(129);
    fft.init(256);
    fft.fft(x.data(), first.data(), im.data());
    fft.init(8);
    fft.init(0);
    fft.init(256);
    // Initialising twice to the same length must leave the transform as it was.
    fft.init(256);
    fft.fft(x.data(), re.data(), im.data());
    EXPECT_EQ(re, first);
}
} // namespace
