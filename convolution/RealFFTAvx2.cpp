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

// Four floats, or four doubles (where 32-byte aligned), as doubles; two complex values when interleaved.
inline __m256d loadFour(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
inline __m256d loadFour(const double* p) { return _mm256_load_pd(p); }

// [re, im] * -i = [im, -re] in both halves
inline __m256d timesMinusI(__m256d v)
{
    return _mm256_xor_pd(_mm256_permute_pd(v, 0x5), _mm256_set_pd(-0.0, 0.0, -0.0, 0.0));
}

// out[q] holds output q of one block (low half, outputs from `base`) and of another (high half, from
// `other`): both go to split form, two outputs per store, so that no lane crosses halves.
inline void storeTwoBlocks(double* re, double* im, size_t base, size_t other, size_t span, const __m256d* out)
{
    for (size_t q = 0; q < span; q += 2)
    {
        const __m256d r = _mm256_unpacklo_pd(out[q], out[q + 1]), i = _mm256_unpackhi_pd(out[q], out[q + 1]);
        _mm_store_pd(re + base + q, _mm256_castpd256_pd128(r));
        _mm_store_pd(re + other + q, _mm256_extractf128_pd(r, 1));
        _mm_store_pd(im + base + q, _mm256_castpd256_pd128(i));
        _mm_store_pd(im + other + q, _mm256_extractf128_pd(i, 1));
    }
}

// The first pass (bit-reversed gather with 4- or 8-point transforms), two blocks at a time, each
// half of a vector doing what the SSE2 pass does for one complex value. Block m + blocks/2 starts one
// point after block m (the top bit of its index reversed), so the two read adjacent points.
template <typename T>
void firstStage(const Plan& plan, double* buffer, const T* pairs)
{
    const size_t half = plan.size / 2;
    double* re = buffer;
    double* im = buffer + half;
    const size_t span = plan.firstSpan;
    __m256d out[8];
    if (span == 4)
    {
        const size_t q = half / 4;
        for (size_t m = 0; m < plan.blocks / 2; ++m)
        {
            const T* p = pairs + 2 * size_t(plan.ip[m]);
            const __m256d a0 = loadFour(p), a1 = loadFour(p + 2 * q);
            const __m256d a2 = loadFour(p + 4 * q), a3 = loadFour(p + 6 * q);
            const __m256d b0 = _mm256_add_pd(a0, a2), b1 = _mm256_sub_pd(a0, a2);
            const __m256d b2 = _mm256_add_pd(a1, a3), b3 = timesMinusI(_mm256_sub_pd(a1, a3));
            out[0] = _mm256_add_pd(b0, b2);
            out[1] = _mm256_add_pd(b1, b3);
            out[2] = _mm256_sub_pd(b0, b2);
            out[3] = _mm256_sub_pd(b1, b3);
            storeTwoBlocks(re, im, 4 * m, 4 * (m + plan.blocks / 2), 4, out);
        }
        return;
    }
    const size_t e = half / 8;
    const __m256d rootHalf = _mm256_set1_pd(0.70710678118654752440);
    for (size_t m = 0; m < plan.blocks / 2; ++m)
    {
        const T* p = pairs + 2 * size_t(plan.ip[m]);
        const __m256d a0 = loadFour(p), a4 = loadFour(p + 8 * e);
        const __m256d a2 = loadFour(p + 4 * e), a6 = loadFour(p + 12 * e);
        const __m256d b0 = _mm256_add_pd(a0, a4), b1 = _mm256_sub_pd(a0, a4);
        const __m256d b2 = _mm256_add_pd(a2, a6), b3 = timesMinusI(_mm256_sub_pd(a2, a6));
        const __m256d e0 = _mm256_add_pd(b0, b2), e2 = _mm256_sub_pd(b0, b2);
        const __m256d e1 = _mm256_add_pd(b1, b3), e3 = _mm256_sub_pd(b1, b3);
        const __m256d a1 = loadFour(p + 2 * e), a5 = loadFour(p + 10 * e);
        const __m256d a3 = loadFour(p + 6 * e), a7 = loadFour(p + 14 * e);
        const __m256d b4 = _mm256_add_pd(a1, a5), b5 = _mm256_sub_pd(a1, a5);
        const __m256d b6 = _mm256_add_pd(a3, a7), b7 = timesMinusI(_mm256_sub_pd(a3, a7));
        const __m256d o0 = _mm256_add_pd(b4, b6), o2 = _mm256_sub_pd(b4, b6);
        const __m256d o1 = _mm256_add_pd(b5, b7), o3 = _mm256_sub_pd(b5, b7);
        const __m256d w1 = _mm256_mul_pd(_mm256_add_pd(o1, timesMinusI(o1)), rootHalf);
        const __m256d w2 = timesMinusI(o2);
        const __m256d w3 = timesMinusI(_mm256_mul_pd(_mm256_add_pd(o3, timesMinusI(o3)), rootHalf));
        out[0] = _mm256_add_pd(e0, o0);
        out[1] = _mm256_add_pd(e1, w1);
        out[2] = _mm256_add_pd(e2, w2);
        out[3] = _mm256_add_pd(e3, w3);
        out[4] = _mm256_sub_pd(e0, o0);
        out[5] = _mm256_sub_pd(e1, w1);
        out[6] = _mm256_sub_pd(e2, w2);
        out[7] = _mm256_sub_pd(e3, w3);
        storeTwoBlocks(re, im, 8 * m, 8 * (m + plan.blocks / 2), 8, out);
    }
}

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
    for (size_t quarter = plan.firstSpan; 4 * quarter <= half; quarter *= 4)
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
    firstStage(plan, buffer, data);
    middleStages(plan, buffer, nullptr);
    const size_t rest = realForwardStep(plan, buffer, re, im);
    detail::realForwardStepSse2(plan, buffer, re, im, rest);
}

void inverse(const Plan& plan, double* buffer, double* scratch, float* data, const float* re, const float* im)
{
    const size_t rest = realBackwardStep(plan, scratch, re, im);
    detail::realBackwardStepSse2(plan, scratch, re, im, rest);
    firstStage(plan, buffer, static_cast<const double*>(scratch));
    middleStages(plan, buffer, data);
}
} // namespace avx2
} // namespace realfft
