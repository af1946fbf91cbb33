// AVX2 versions of the convolver's vector functions: eight lanes, each doing what the SSE2 lanes do.
// Built with -mavx2 -mno-fma -ffp-contract=off; uses no library templates, whose copies could be shared
// with code that must run without AVX.

#include "convolution/VectorKernels.h"

#include <immintrin.h>

namespace conv
{
namespace avx2
{
namespace
{
// re + i*im += a * b lane by lane, in the rounding order every path keeps. With `packed`, lane 0 holds the
// packed first bin and takes re += aRe*bRe, im += aIm*bIm.
template <bool packed>
inline __attribute__((always_inline)) void multiplyAdd(__m256& r, __m256& m, __m256 ar, __m256 ai, __m256 br,
                                                       __m256 bi)
{
    const __m256 t = _mm256_add_ps(r, _mm256_mul_ps(ar, br)), q = _mm256_mul_ps(ai, bi);
    const __m256 s = _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br));
    if (packed)
    {
        r = _mm256_sub_ps(t, _mm256_blend_ps(q, _mm256_setzero_ps(), 1)); // t - (+0) is t
        m = _mm256_add_ps(m, _mm256_blend_ps(s, q, 1));
    }
    else
    {
        r = _mm256_sub_ps(t, q);
        m = _mm256_add_ps(m, s);
    }
}

// The same for bin i.
inline void multiplyAdd(size_t i, float& re, float& im, float ar, float ai, float br, float bi)
{
    if (i == 0)
    {
        re = re + ar * br;
        im = im + ai * bi;
        return;
    }
    re = (re + ar * br) - ai * bi;
    im = im + (ar * bi + ai * br);
}

// Products j < n of a run on the eight bins from i, their sums kept in registers.
template <bool packed>
inline __attribute__((always_inline)) void runBins(float* re, float* im, const float* const* f, size_t n, size_t i)
{
    __m256 r = _mm256_loadu_ps(re + i), m = _mm256_loadu_ps(im + i);
    for (size_t j = 0; j < 4 * n; j += 4)
        multiplyAdd<packed>(r, m, _mm256_loadu_ps(f[j] + i), _mm256_loadu_ps(f[j + 1] + i),
                            _mm256_loadu_ps(f[j + 2] + i), _mm256_loadu_ps(f[j + 3] + i));
    _mm256_storeu_ps(re + i, r);
    _mm256_storeu_ps(im + i, m);
}

// The same for a run of two sums: x read once, both sums in registers.
template <bool packed>
inline __attribute__((always_inline)) void twoRunBins(float* re0, float* im0, float* re1, float* im1,
                                                      const float* const* f, size_t n, size_t i)
{
    __m256 r0 = _mm256_loadu_ps(re0 + i), m0 = _mm256_loadu_ps(im0 + i);
    __m256 r1 = _mm256_loadu_ps(re1 + i), m1 = _mm256_loadu_ps(im1 + i);
    for (size_t j = 0; j < 6 * n; j += 6)
    {
        const __m256 xr = _mm256_loadu_ps(f[j] + i), xi = _mm256_loadu_ps(f[j + 1] + i);
        multiplyAdd<packed>(r0, m0, _mm256_loadu_ps(f[j + 2] + i), _mm256_loadu_ps(f[j + 3] + i), xr, xi);
        multiplyAdd<packed>(r1, m1, _mm256_loadu_ps(f[j + 4] + i), _mm256_loadu_ps(f[j + 5] + i), xr, xi);
    }
    _mm256_storeu_ps(re0 + i, r0);
    _mm256_storeu_ps(im0 + i, m0);
    _mm256_storeu_ps(re1 + i, r1);
    _mm256_storeu_ps(im1 + i, m1);
}

// The same for a run of four sums: each of the two common factors x0, x1 meets each of a and b.
template <bool packed>
inline __attribute__((always_inline)) void fourRunBins(float* const* sums, const float* const* f, size_t n, size_t i)
{
    __m256 r[4], m[4];
    for (int s = 0; s < 4; ++s)
    {
        r[s] = _mm256_loadu_ps(sums[2 * s] + i);
        m[s] = _mm256_loadu_ps(sums[2 * s + 1] + i);
    }
    for (size_t j = 0; j < 8 * n; j += 8)
    {
        const __m256 ar = _mm256_loadu_ps(f[j + 4] + i), ai = _mm256_loadu_ps(f[j + 5] + i);
        const __m256 br = _mm256_loadu_ps(f[j + 6] + i), bi = _mm256_loadu_ps(f[j + 7] + i);
        for (int x = 0; x < 2; ++x)
        {
            const __m256 xr = _mm256_loadu_ps(f[j + 2 * x] + i), xi = _mm256_loadu_ps(f[j + 2 * x + 1] + i);
            multiplyAdd<packed>(r[2 * x], m[2 * x], ar, ai, xr, xi);
            multiplyAdd<packed>(r[2 * x + 1], m[2 * x + 1], br, bi, xr, xi);
        }
    }
    for (int s = 0; s < 4; ++s)
    {
        _mm256_storeu_ps(sums[2 * s] + i, r[s]);
        _mm256_storeu_ps(sums[2 * s + 1] + i, m[s]);
    }
}
} // namespace

void Sum(float* result, const float* a, const float* b, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(result + i, _mm256_add_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    for (; i < count; ++i)
        result[i] = a[i] + b[i];
}

void ComplexMultiplyAccumulateRun(float* re, float* im, const float* const* factors, size_t products, size_t count)
{
    constexpr size_t group = 8; // products per pass: few enough input streams for the prefetchers
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 4 * first;
        const size_t n = products - first < group ? products - first : group;
        size_t i = 0;
        if (count >= 8)
        {
            runBins<true>(re, im, f, n, 0);
            for (i = 8; i + 8 <= count; i += 8)
                runBins<false>(re, im, f, n, i);
        }
        for (; i < count; ++i)
            for (size_t j = 0; j < 4 * n; j += 4)
                multiplyAdd(i, re[i], im[i], f[j][i], f[j + 1][i], f[j + 2][i], f[j + 3][i]);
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
        if (count >= 8)
        {
            twoRunBins<true>(re0, im0, re1, im1, f, n, 0);
            for (i = 8; i + 8 <= count; i += 8)
                twoRunBins<false>(re0, im0, re1, im1, f, n, i);
        }
        for (; i < count; ++i)
            for (size_t j = 0; j < 6 * n; j += 6)
            {
                const float xr = f[j][i], xi = f[j + 1][i];
                multiplyAdd(i, re0[i], im0[i], f[j + 2][i], f[j + 3][i], xr, xi);
                multiplyAdd(i, re1[i], im1[i], f[j + 4][i], f[j + 5][i], xr, xi);
            }
    }
}

void ComplexMultiplyAccumulateFourRun(float* const* sums, const float* const* factors, size_t products, size_t count)
{
    constexpr size_t group = 4; // products per pass: as many input streams as the two-sum run's
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 8 * first;
        const size_t n = products - first < group ? products - first : group;
        size_t i = 0;
        if (count >= 8)
        {
            fourRunBins<true>(sums, f, n, 0);
            for (i = 8; i + 8 <= count; i += 8)
                fourRunBins<false>(sums, f, n, i);
        }
        for (; i < count; ++i)
            for (size_t j = 0; j < 8 * n; j += 8)
                for (int x = 0; x < 2; ++x)
                {
                    const float xr = f[j + 2 * x][i], xi = f[j + 2 * x + 1][i];
                    multiplyAdd(i, sums[4 * x][i], sums[4 * x + 1][i], f[j + 4][i], f[j + 5][i], xr, xi);
                    multiplyAdd(i, sums[4 * x + 2][i], sums[4 * x + 3][i], f[j + 6][i], f[j + 7][i], xr, xi);
                }
    }
}
} // namespace avx2
} // namespace conv
