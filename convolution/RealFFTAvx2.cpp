// The real FFT's AVX2 path: the radix-4 passes and the real steps four bins at a time, each lane doing
// exactly the operations of the SSE2 path, so the results are the same bits. Built with
// -mavx2 -mno-fma -ffp-contract=off; uses no library templates, whose copies could be shared with code
// that must run without AVX.

#include "convolution/VectorKernels.h"

#include <immintrin.h>

namespace realfft
{
namespace avx2
{
namespace
{
using detail::Plan;

inline __m256d reversed(__m256d v) { return _mm256_permute4x64_pd(v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Four floats as doubles.
inline __m256d loadFour(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

int log2Of(size_t n)
{
    int bits = 0;
    while ((size_t(1) << bits) < n)
        ++bits;
    return bits;
}

size_t firstPassSpan(size_t half) { return (log2Of(half) % 2) == 1 ? 8 : 4; } // half >= 16 here

struct SplitStore
{
    void operator()(double* r, double* i, size_t, __m256d vr, __m256d vi) const
    {
        _mm256_store_pd(r, vr);
        _mm256_store_pd(i, vi);
    }
};

// The inverse's last pass: conjugated, scaled by 1/n, interleaved floats.
struct ConjugateFloatStore
{
    float* out;     // n floats
    __m256d scale;  // 1/n
    __m256d negate; // -1/n
    void operator()(double*, double*, size_t index, __m256d vr, __m256d vi) const
    {
        const __m128 r = _mm256_cvtpd_ps(_mm256_mul_pd(vr, scale));
        const __m128 i = _mm256_cvtpd_ps(_mm256_mul_pd(vi, negate));
        _mm_storeu_ps(out + 2 * index, _mm_unpacklo_ps(r, i));
        _mm_storeu_ps(out + 2 * index + 4, _mm_unpackhi_ps(r, i));
    }
};

// One radix-4 pass, four adjacent bins per butterfly; the SSE2 pass's operations lane by lane.
template <typename Store>
void radix4Pass(double* re, double* im, size_t half, size_t quarter, const double* tw, const Store& store)
{
    for (size_t base = 0; base < half; base += 4 * quarter)
    {
        double* r0 = re + base;
        double* i0 = im + base;
        double* r1 = r0 + quarter;
        double* i1 = i0 + quarter;
        double* r2 = r1 + quarter;
        double* i2 = i1 + quarter;
        double* r3 = r2 + quarter;
        double* i3 = i2 + quarter;
        const double* t = tw;
        for (size_t k = 0; k < quarter; k += 4, t += 24)
        {
            const __m256d br = _mm256_load_pd(r1 + k), bi = _mm256_load_pd(i1 + k);
            const __m256d c2 = _mm256_load_pd(t + 8), s2 = _mm256_load_pd(t + 12);
            const __m256d t1r = _mm256_sub_pd(_mm256_mul_pd(br, c2), _mm256_mul_pd(bi, s2));
            const __m256d t1i = _mm256_add_pd(_mm256_mul_pd(br, s2), _mm256_mul_pd(bi, c2));
            const __m256d ar = _mm256_load_pd(r0 + k), ai = _mm256_load_pd(i0 + k);
            const __m256d s0r = _mm256_add_pd(ar, t1r), s0i = _mm256_add_pd(ai, t1i);
            const __m256d s1r = _mm256_sub_pd(ar, t1r), s1i = _mm256_sub_pd(ai, t1i);

            const __m256d cr = _mm256_load_pd(r2 + k), ci = _mm256_load_pd(i2 + k);
            const __m256d c1 = _mm256_load_pd(t), s1 = _mm256_load_pd(t + 4);
            const __m256d t2r = _mm256_sub_pd(_mm256_mul_pd(cr, c1), _mm256_mul_pd(ci, s1));
            const __m256d t2i = _mm256_add_pd(_mm256_mul_pd(cr, s1), _mm256_mul_pd(ci, c1));
            const __m256d dr = _mm256_load_pd(r3 + k), di = _mm256_load_pd(i3 + k);
            const __m256d c3 = _mm256_load_pd(t + 16), s3 = _mm256_load_pd(t + 20);
            const __m256d t3r = _mm256_sub_pd(_mm256_mul_pd(dr, c3), _mm256_mul_pd(di, s3));
            const __m256d t3i = _mm256_add_pd(_mm256_mul_pd(dr, s3), _mm256_mul_pd(di, c3));

            const __m256d s2r = _mm256_add_pd(t2r, t3r), s2i = _mm256_add_pd(t2i, t3i);
            store(r0 + k, i0 + k, base + k, _mm256_add_pd(s0r, s2r), _mm256_add_pd(s0i, s2i));
            store(r2 + k, i2 + k, base + 2 * quarter + k, _mm256_sub_pd(s0r, s2r), _mm256_sub_pd(s0i, s2i));
            const __m256d s3r = _mm256_sub_pd(t2r, t3r), s3i = _mm256_sub_pd(t2i, t3i);
            store(r1 + k, i1 + k, base + quarter + k, _mm256_add_pd(s1r, s3i), _mm256_sub_pd(s1i, s3r));
            store(r3 + k, i3 + k, base + 3 * quarter + k, _mm256_sub_pd(s1r, s3i), _mm256_add_pd(s1i, s3r));
        }
    }
}

// The passes after the first; with `out`, the last one writes the inverse's floats there.
void middleStages(const Plan& plan, double* buffer, float* out)
{
    const size_t half = plan.size / 2;
    double* re = buffer;
    double* im = buffer + half;
    const double* tw = plan.twiddles;
    for (size_t quarter = firstPassSpan(half); 4 * quarter <= half; quarter *= 4)
    {
        if (out != nullptr && 16 * quarter > half)
        {
            const double scale = 1.0 / double(plan.size);
            radix4Pass(re, im, half, quarter, tw,
                       ConjugateFloatStore{out, _mm256_set1_pd(scale), _mm256_set1_pd(-scale)});
            return;
        }
        radix4Pass(re, im, half, quarter, tw, SplitStore{});
        tw += 6 * quarter;
    }
}

// Bins k..k+3 and their mirrors half-k-3..half-k; the rest goes to the SSE2 step from the returned bin.
size_t realForwardStep(const Plan& plan, const double* buffer, float* re, float* im)
{
    const size_t half = plan.size / 2;
    const size_t quarter = half / 2;
    const double* zr = buffer;
    const double* zi = buffer + half;
    const __m256d oneHalf = _mm256_set1_pd(0.5);
    size_t k = 1;
    for (; k + 4 <= quarter; k += 4)
    {
        const size_t j = half - k - 3;
        const __m256d ar = _mm256_loadu_pd(zr + k), ai = _mm256_loadu_pd(zi + k);
        const __m256d br = reversed(_mm256_loadu_pd(zr + j)), bi = reversed(_mm256_loadu_pd(zi + j));
        const __m256d er = _mm256_mul_pd(_mm256_add_pd(ar, br), oneHalf);
        const __m256d ei = _mm256_mul_pd(_mm256_sub_pd(ai, bi), oneHalf);
        const __m256d orr = _mm256_mul_pd(_mm256_add_pd(ai, bi), oneHalf);
        const __m256d oi = _mm256_mul_pd(_mm256_sub_pd(br, ar), oneHalf);
        const __m256d cv = _mm256_loadu_pd(plan.cosine + k), sv = _mm256_loadu_pd(plan.sine + k);
        const __m256d wor = _mm256_add_pd(_mm256_mul_pd(cv, orr), _mm256_mul_pd(sv, oi));
        const __m256d woi = _mm256_sub_pd(_mm256_mul_pd(cv, oi), _mm256_mul_pd(sv, orr));
        _mm_storeu_ps(re + k, _mm256_cvtpd_ps(_mm256_add_pd(er, wor)));
        _mm_storeu_ps(im + k, _mm256_cvtpd_ps(_mm256_add_pd(ei, woi)));
        _mm_storeu_ps(re + j, _mm256_cvtpd_ps(reversed(_mm256_sub_pd(er, wor))));
        _mm_storeu_ps(im + j, _mm256_cvtpd_ps(reversed(_mm256_sub_pd(woi, ei))));
    }
    return k;
}

// Interleaves four complex values to out[0..7].
inline void storeInterleaved(double* out, __m256d r, __m256d i)
{
    const __m256d lo = _mm256_unpacklo_pd(r, i), hi = _mm256_unpackhi_pd(r, i);
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
}

size_t realBackwardStep(const Plan& plan, double* scratch, const float* re, const float* im)
{
    const size_t half = plan.size / 2;
    const size_t quarter = half / 2;
    size_t k = 1;
    for (; k + 4 <= quarter; k += 4)
    {
        const size_t j = half - k - 3;
        const __m256d xr = loadFour(re + k), xi = loadFour(im + k);
        const __m256d yr = reversed(loadFour(re + j)), yi = reversed(loadFour(im + j));
        const __m256d er = _mm256_add_pd(xr, yr), ei = _mm256_sub_pd(xi, yi);
        const __m256d dr = _mm256_sub_pd(xr, yr), di = _mm256_add_pd(xi, yi);
        const __m256d cv = _mm256_loadu_pd(plan.cosine + k), sv = _mm256_loadu_pd(plan.sine + k);
        const __m256d orr = _mm256_sub_pd(_mm256_mul_pd(dr, cv), _mm256_mul_pd(di, sv));
        const __m256d oi = _mm256_add_pd(_mm256_mul_pd(dr, sv), _mm256_mul_pd(di, cv));
        storeInterleaved(scratch + 2 * k, _mm256_sub_pd(er, oi),
                         _mm256_sub_pd(_mm256_setzero_pd(), _mm256_add_pd(ei, orr)));
        storeInterleaved(scratch + 2 * j, reversed(_mm256_add_pd(er, oi)), reversed(_mm256_sub_pd(ei, orr)));
    }
    return k;
}
} // namespace

void forward(const Plan& plan, double* buffer, const float* data, float* re, float* im)
{
    detail::firstStageSse2(plan, buffer, data);
    middleStages(plan, buffer, nullptr);
    const size_t rest = realForwardStep(plan, buffer, re, im);
    detail::realForwardStepSse2(plan, buffer, re, im, rest);
}

void inverse(const Plan& plan, double* buffer, double* scratch, float* data, const float* re, const float* im)
{
    const size_t rest = realBackwardStep(plan, scratch, re, im);
    detail::realBackwardStepSse2(plan, scratch, re, im, rest);
    detail::firstStageSse2(plan, buffer, scratch);
    middleStages(plan, buffer, data);
}
} // namespace avx2
} // namespace realfft
