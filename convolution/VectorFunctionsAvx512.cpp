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

__mmask16 lanesUpTo(size_t n) { return __mmask16((1u << n) - 1u); } // n < 16

// re + i*im += a * b on the lanes of k, in the SSE2 rounding order.
inline __attribute__((always_inline)) void multiplyAdd(__m512& r, __m512& m, const float* aRe, const float* aIm,
                                                       const float* bRe, const float* bIm, __mmask16 k)
{
    const __m512 ar = _mm512_maskz_loadu_ps(k, aRe), ai = _mm512_maskz_loadu_ps(k, aIm);
    const __m512 br = _mm512_maskz_loadu_ps(k, bRe), bi = _mm512_maskz_loadu_ps(k, bIm);
    r = _mm512_sub_ps(_mm512_add_ps(r, _mm512_mul_ps(ar, br)), _mm512_mul_ps(ai, bi));
    m = _mm512_add_ps(m, _mm512_add_ps(_mm512_mul_ps(ar, bi), _mm512_mul_ps(ai, br)));
}

// Products j < n of the run on the sixteen bins from i (those of k), their sums kept in registers.
inline __attribute__((always_inline)) void runBins(float* re, float* im, const float* const* f, size_t n, size_t i,
                                                   __mmask16 k)
{
    __m512 r = _mm512_maskz_loadu_ps(k, re + i), m = _mm512_maskz_loadu_ps(k, im + i);
    for (size_t j = 0; j < 4 * n; j += 4)
        multiplyAdd(r, m, f[j] + i, f[j + 1] + i, f[j + 2] + i, f[j + 3] + i, k);
    _mm512_mask_storeu_ps(re + i, k, r);
    _mm512_mask_storeu_ps(im + i, k, m);
}

// The same for a run of two sums: x read once, both sums in registers.
inline __attribute__((always_inline)) void twoRunBins(float* re0, float* im0, float* re1, float* im1,
                                                      const float* const* f, size_t n, size_t i, __mmask16 k)
{
    __m512 r0 = _mm512_maskz_loadu_ps(k, re0 + i), m0 = _mm512_maskz_loadu_ps(k, im0 + i);
    __m512 r1 = _mm512_maskz_loadu_ps(k, re1 + i), m1 = _mm512_maskz_loadu_ps(k, im1 + i);
    for (size_t j = 0; j < 6 * n; j += 6)
    {
        const __m512 xr = _mm512_maskz_loadu_ps(k, f[j] + i), xi = _mm512_maskz_loadu_ps(k, f[j + 1] + i);
        const __m512 ar = _mm512_maskz_loadu_ps(k, f[j + 2] + i), ai = _mm512_maskz_loadu_ps(k, f[j + 3] + i);
        r0 = _mm512_sub_ps(_mm512_add_ps(r0, _mm512_mul_ps(ar, xr)), _mm512_mul_ps(ai, xi));
        m0 = _mm512_add_ps(m0, _mm512_add_ps(_mm512_mul_ps(ar, xi), _mm512_mul_ps(ai, xr)));
        const __m512 br = _mm512_maskz_loadu_ps(k, f[j + 4] + i), bi = _mm512_maskz_loadu_ps(k, f[j + 5] + i);
        r1 = _mm512_sub_ps(_mm512_add_ps(r1, _mm512_mul_ps(br, xr)), _mm512_mul_ps(bi, xi));
        m1 = _mm512_add_ps(m1, _mm512_add_ps(_mm512_mul_ps(br, xi), _mm512_mul_ps(bi, xr)));
    }
    _mm512_mask_storeu_ps(re0 + i, k, r0);
    _mm512_mask_storeu_ps(im0 + i, k, m0);
    _mm512_mask_storeu_ps(re1 + i, k, r1);
    _mm512_mask_storeu_ps(im1 + i, k, m1);
}
} // namespace

void ComplexMultiplyAccumulate(float* re, float* im, const float* aRe, const float* aIm, const float* bRe,
                               const float* bIm, size_t count)
{
    const float* const factors[4] = { aRe, aIm, bRe, bIm };
    ComplexMultiplyAccumulateRun(re, im, factors, 1, count);
}

void ComplexMultiplyAccumulateRun(float* re, float* im, const float* const* factors, size_t products, size_t count)
{
    constexpr size_t group = 8; // products per pass: few enough input streams for the prefetchers
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 4 * first;
        const size_t n = products - first < group ? products - first : group;
        size_t i = 0;
        for (; i + 16 <= count; i += 16)
            runBins(re, im, f, n, i, allLanes);
        if (i < count)
            runBins(re, im, f, n, i, lanesUpTo(count - i));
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
        size_t i = 0;
        for (; i + 16 <= count; i += 16)
            twoRunBins(re0, im0, re1, im1, f, n, i, allLanes);
        if (i < count)
            twoRunBins(re0, im0, re1, im1, f, n, i, lanesUpTo(count - i));
    }
}
} // namespace avx512
} // namespace conv
