// AVX2 versions of the convolver's vector functions: eight lanes, each doing what the SSE2 lanes do.
// Built with -mavx2 -mno-fma -ffp-contract=off; uses no library templates, whose copies could be shared
// with code that must run without AVX.

#include "convolution/VectorKernels.h"

#include <immintrin.h>

namespace conv
{
namespace avx2
{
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
        const __m256 r = _mm256_sub_ps(_mm256_add_ps(_mm256_loadu_ps(re + i), _mm256_mul_ps(ar, br)),
                                       _mm256_mul_ps(ai, bi));
        const __m256 m = _mm256_add_ps(_mm256_loadu_ps(im + i),
                                       _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br)));
        _mm256_storeu_ps(re + i, r);
        _mm256_storeu_ps(im + i, m);
    }
    for (; i < count; ++i)
    {
        re[i] = (re[i] + aRe[i] * bRe[i]) - aIm[i] * bIm[i];
        im[i] = im[i] + (aRe[i] * bIm[i] + aIm[i] * bRe[i]);
    }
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
                r = _mm256_sub_ps(_mm256_add_ps(r, _mm256_mul_ps(ar, br)), _mm256_mul_ps(ai, bi));
                m = _mm256_add_ps(m, _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br)));
            }
            _mm256_storeu_ps(re + i, r);
            _mm256_storeu_ps(im + i, m);
        }
        for (; i < count; ++i)
            for (size_t j = 0; j < 4 * n; j += 4)
            {
                re[i] = (re[i] + f[j][i] * f[j + 2][i]) - f[j + 1][i] * f[j + 3][i];
                im[i] = im[i] + (f[j][i] * f[j + 3][i] + f[j + 1][i] * f[j + 2][i]);
            }
    }
}

void ComplexMultiplyAccumulateTwo(float* re0, float* im0, float* re1, float* im1, const float* const* f, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256 ar = _mm256_loadu_ps(f[0] + i), ai = _mm256_loadu_ps(f[1] + i);
        for (int k = 0; k < 2; ++k)
        {
            float* re = k == 0 ? re0 : re1;
            float* im = k == 0 ? im0 : im1;
            const __m256 br = _mm256_loadu_ps(f[2 + 2 * k] + i), bi = _mm256_loadu_ps(f[3 + 2 * k] + i);
            const __m256 r = _mm256_sub_ps(_mm256_add_ps(_mm256_loadu_ps(re + i), _mm256_mul_ps(ar, br)),
                                           _mm256_mul_ps(ai, bi));
            const __m256 m = _mm256_add_ps(_mm256_loadu_ps(im + i),
                                           _mm256_add_ps(_mm256_mul_ps(ar, bi), _mm256_mul_ps(ai, br)));
            _mm256_storeu_ps(re + i, r);
            _mm256_storeu_ps(im + i, m);
        }
    }
    if (i < count)
    {
        ComplexMultiplyAccumulate(re0 + i, im0 + i, f[0] + i, f[1] + i, f[2] + i, f[3] + i, count - i);
        ComplexMultiplyAccumulate(re1 + i, im1 + i, f[0] + i, f[1] + i, f[4] + i, f[5] + i, count - i);
    }
}
} // namespace avx2
} // namespace conv
