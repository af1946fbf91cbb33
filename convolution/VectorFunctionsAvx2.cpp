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
// re + i*im += a * b lane by lane, in the rounding order every path keeps.
inline void multiplyAdd(__m256& r, __m256& m, __m256 ar, __m256 ai, __m256 br, __m256 bi)
{
    r = _mm256_sub_ps(_mm256_add_ps(r, _mm256_mul_ps(ar, br)), _mm256_mul_ps(ai, bi));
    m = _mm256_add_ps(m, _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br)));
}

// The same for one bin.
inline void multiplyAdd(float& re, float& im, float ar, float ai, float br, float bi)
{
    re = (re + ar * br) - ai * bi;
    im = im + (ar * bi + ai * br);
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

void ComplexMultiplyAccumulate(float* re, float* im, const float* aRe, const float* aIm, const float* bRe,
                               const float* bIm, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 ar = _mm256_loadu_ps(aRe + i), ai = _mm256_loadu_ps(aIm + i);
        const __m256 br = _mm256_loadu_ps(bRe + i), bi = _mm256_loadu_ps(bIm + i);
        __m256 r = _mm256_loadu_ps(re + i), m = _mm256_loadu_ps(im + i);
        multiplyAdd(r, m, ar, ai, br, bi);
        _mm256_storeu_ps(re + i, r);
        _mm256_storeu_ps(im + i, m);
    }
    for (; i < count; ++i)
        multiplyAdd(re[i], im[i], aRe[i], aIm[i], bRe[i], bIm[i]);
}

void ComplexMultiplyAccumulateRun(float* re, float* im, const float* const* factors, size_t products, size_t count)
{
    constexpr size_t group = 8; // products per pass: few enough input streams for the prefetchers
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 4 * first;
        const size_t n = products - first < group ? products - first : group;
        size_t i = 0;
        for (; i + 8 <= count; i += 8)
        {
            __m256 r = _mm256_loadu_ps(re + i), m = _mm256_loadu_ps(im + i);
            for (size_t j = 0; j < 4 * n; j += 4)
            {
                const __m256 ar = _mm256_loadu_ps(f[j] + i), ai = _mm256_loadu_ps(f[j + 1] + i);
                const __m256 br = _mm256_loadu_ps(f[j + 2] + i), bi = _mm256_loadu_ps(f[j + 3] + i);
                multiplyAdd(r, m, ar, ai, br, bi);
            }
            _mm256_storeu_ps(re + i, r);
            _mm256_storeu_ps(im + i, m);
        }
        for (; i < count; ++i)
            for (size_t j = 0; j < 4 * n; j += 4)
                multiplyAdd(re[i], im[i], f[j][i], f[j + 1][i], f[j + 2][i], f[j + 3][i]);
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
        for (; i + 8 <= count; i += 8)
        {
            __m256 r0 = _mm256_loadu_ps(re0 + i), m0 = _mm256_loadu_ps(im0 + i);
            __m256 r1 = _mm256_loadu_ps(re1 + i), m1 = _mm256_loadu_ps(im1 + i);
            for (size_t j = 0; j < 6 * n; j += 6)
            {
                const __m256 xr = _mm256_loadu_ps(f[j] + i), xi = _mm256_loadu_ps(f[j + 1] + i);
                const __m256 ar = _mm256_loadu_ps(f[j + 2] + i), ai = _mm256_loadu_ps(f[j + 3] + i);
                multiplyAdd(r0, m0, ar, ai, xr, xi);
                const __m256 br = _mm256_loadu_ps(f[j + 4] + i), bi = _mm256_loadu_ps(f[j + 5] + i);
                multiplyAdd(r1, m1, br, bi, xr, xi);
            }
            _mm256_storeu_ps(re0 + i, r0);
            _mm256_storeu_ps(im0 + i, m0);
            _mm256_storeu_ps(re1 + i, r1);
            _mm256_storeu_ps(im1 + i, m1);
        }
        for (; i < count; ++i)
            for (size_t j = 0; j < 6 * n; j += 6)
            {
                const float xr = f[j][i], xi = f[j + 1][i];
                multiplyAdd(re0[i], im0[i], f[j + 2][i], f[j + 3][i], xr, xi);
                multiplyAdd(re1[i], im1[i], f[j + 4][i], f[j + 5][i], xr, xi);
            }
    }
}
} // namespace avx2
} // namespace conv
