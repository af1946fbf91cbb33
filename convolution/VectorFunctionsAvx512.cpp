// AVX-512 versions of the spectrum products: sixteen lanes, each doing what the SSE2 lanes do. Built
// with -mavx512f -ffp-contract=off (no fused multiply-add); uses no library templates, whose copies
// could be shared with code that must run without AVX-512. A count that is not a whole number of
// vectors ends in a masked one, so no lane outside the count is read or written.

#include "convolution/VectorKernels.h"

#include <immintrin.h>

namespace conv
{
namespace avx512
{
namespace
{
constexpr __mmask16 allLanes = 0xffff;

constexpr __mmask16 allButFirst = 0xfffe;

__mmask16 lanesUpTo(size_t n) { return __mmask16((1u << n) - 1u); } // n < 16

// re + i*im += a * b in the SSE2 rounding order, on the lanes that hold complex bins; the others (the
// packed first bin's lane) take re += aRe*bRe, im += aIm*bIm.
inline __attribute__((always_inline)) void multiplyAdd(__m512& r, __m512& m, __m512 ar, __m512 ai, __m512 br,
                                                       __m512 bi, __mmask16 complexLanes)
{
    const __m512 t = _mm512_add_ps(r, _mm512_mul_ps(ar, br)), q = _mm512_mul_ps(ai, bi);
    r = _mm512_mask_sub_ps(t, complexLanes, t, q);
    m = _mm512_add_ps(m, _mm512_mask_add_ps(q, complexLanes, _mm512_mul_ps(ar, bi), _mm512_mul_ps(ai, br)));
}

// Products j < n of the run on the sixteen bins from i (those of k), their sums kept in registers.
inline __attribute__((always_inline)) void runBins(float* re, float* im, const float* const* f, size_t n, size_t i,
                                                   __mmask16 k, __mmask16 complexLanes)
{
    __m512 r = _mm512_maskz_loadu_ps(k, re + i), m = _mm512_maskz_loadu_ps(k, im + i);
    for (size_t j = 0; j < 4 * n; j += 4)
        multiplyAdd(r, m, _mm512_maskz_loadu_ps(k, f[j] + i), _mm512_maskz_loadu_ps(k, f[j + 1] + i),
                    _mm512_maskz_loadu_ps(k, f[j + 2] + i), _mm512_maskz_loadu_ps(k, f[j + 3] + i), complexLanes);
    _mm512_mask_storeu_ps(re + i, k, r);
    _mm512_mask_storeu_ps(im + i, k, m);
}

// The same for a run of two sums: x read once, both sums in registers.
inline __attribute__((always_inline)) void twoRunBins(float* re0, float* im0, float* re1, float* im1,
                                                      const float* const* f, size_t n, size_t i, __mmask16 k,
                                                      __mmask16 complexLanes)
{
    __m512 r0 = _mm512_maskz_loadu_ps(k, re0 + i), m0 = _mm512_maskz_loadu_ps(k, im0 + i);
    __m512 r1 = _mm512_maskz_loadu_ps(k, re1 + i), m1 = _mm512_maskz_loadu_ps(k, im1 + i);
    for (size_t j = 0; j < 6 * n; j += 6)
    {
        const __m512 xr = _mm512_maskz_loadu_ps(k, f[j] + i), xi = _mm512_maskz_loadu_ps(k, f[j + 1] + i);
        multiplyAdd(r0, m0, _mm512_maskz_loadu_ps(k, f[j + 2] + i), _mm512_maskz_loadu_ps(k, f[j + 3] + i), xr, xi,
                    complexLanes);
        multiplyAdd(r1, m1, _mm512_maskz_loadu_ps(k, f[j + 4] + i), _mm512_maskz_loadu_ps(k, f[j + 5] + i), xr, xi,
                    complexLanes);
    }
    _mm512_mask_storeu_ps(re0 + i, k, r0);
    _mm512_mask_storeu_ps(im0 + i, k, m0);
    _mm512_mask_storeu_ps(re1 + i, k, r1);
    _mm512_mask_storeu_ps(im1 + i, k, m1);
}

// The same for a run of four sums: each of the two common factors x0, x1 meets each of a and b.
inline __attribute__((always_inline)) void fourRunBins(float* const* sums, const float* const* f, size_t n, size_t i,
                                                       __mmask16 k, __mmask16 complexLanes)
{
    __m512 r[4], m[4];
    for (int s = 0; s < 4; ++s)
    {
        r[s] = _mm512_maskz_loadu_ps(k, sums[2 * s] + i);
        m[s] = _mm512_maskz_loadu_ps(k, sums[2 * s + 1] + i);
    }
    for (size_t j = 0; j < 8 * n; j += 8)
    {
        const __m512 ar = _mm512_maskz_loadu_ps(k, f[j + 4] + i), ai = _mm512_maskz_loadu_ps(k, f[j + 5] + i);
        const __m512 br = _mm512_maskz_loadu_ps(k, f[j + 6] + i), bi = _mm512_maskz_loadu_ps(k, f[j + 7] + i);
        for (int x = 0; x < 2; ++x)
        {
            const __m512 xr = _mm512_maskz_loadu_ps(k, f[j + 2 * x] + i);
            const __m512 xi = _mm512_maskz_loadu_ps(k, f[j + 2 * x + 1] + i);
            multiplyAdd(r[2 * x], m[2 * x], ar, ai, xr, xi, complexLanes);
            multiplyAdd(r[2 * x + 1], m[2 * x + 1], br, bi, xr, xi, complexLanes);
        }
    }
    for (int s = 0; s < 4; ++s)
    {
        _mm512_mask_storeu_ps(sums[2 * s] + i, k, r[s]);
        _mm512_mask_storeu_ps(sums[2 * s + 1] + i, k, m[s]);
    }
}
} // namespace

void ComplexMultiplyAccumulateRun(float* re, float* im, const float* const* factors, size_t products, size_t count)
{
    constexpr size_t group = 8; // products per pass: few enough input streams for the prefetchers
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 4 * first;
        const size_t n = products - first < group ? products - first : group;
        if (count == 0)
            return;
        runBins(re, im, f, n, 0, count < 16 ? lanesUpTo(count) : allLanes, allButFirst);
        size_t i = 16;
        for (; i + 16 <= count; i += 16)
            runBins(re, im, f, n, i, allLanes, allLanes);
        if (i < count)
            runBins(re, im, f, n, i, lanesUpTo(count - i), allLanes);
    }
}

void ComplexMultiplyAccumulateTwoRun(float* re0, float* im0, float* re1, float* im1, const float* const* factors,
                                     size_t products, size_t count)
{
    constexpr size_t group = 6; // products per pass: about as many input streams as the single run's
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 6 * first;
        const size_t n = products - first < group ? products - first : group;
        if (count == 0)
            return;
        twoRunBins(re0, im0, re1, im1, f, n, 0, count < 16 ? lanesUpTo(count) : allLanes, allButFirst);
        size_t i = 16;
        for (; i + 16 <= count; i += 16)
            twoRunBins(re0, im0, re1, im1, f, n, i, allLanes, allLanes);
        if (i < count)
            twoRunBins(re0, im0, re1, im1, f, n, i, lanesUpTo(count - i), allLanes);
    }
}

void ComplexMultiplyAccumulateFourRun(float* const* sums, const float* const* factors, size_t products, size_t count)
{
    constexpr size_t group = 4; // products per pass: as many input streams as the two-sum run's
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 8 * first;
        const size_t n = products - first < group ? products - first : group;
        if (count == 0)
            return;
        fourRunBins(sums, f, n, 0, count < 16 ? lanesUpTo(count) : allLanes, allButFirst);
        size_t i = 16;
        for (; i + 16 <= count; i += 16)
            fourRunBins(sums, f, n, i, allLanes, allLanes);
        if (i < count)
            fourRunBins(sums, f, n, i, lanesUpTo(count - i), allLanes);
    }
}
} // namespace avx512
} // namespace conv
