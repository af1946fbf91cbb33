// The convolver's vector functions on SSE2, handing over to their AVX2 or AVX-512 versions where that
// path is in use, and the choice of path.

#include "convolution/UniformConvolver.h"
#include "convolution/VectorKernels.h"
#include "convolution/VectorPath.h"

#include <algorithm>
#include <atomic>
#include <xmmintrin.h>

namespace conv
{
namespace
{
// re + i*im += a * b lane by lane, in the rounding order every path keeps.
inline void multiplyAdd(__m128& r, __m128& m, __m128 ar, __m128 ai, __m128 br, __m128 bi)
{
    r = _mm_sub_ps(_mm_add_ps(r, _mm_mul_ps(ar, br)), _mm_mul_ps(ai, bi));
    m = _mm_add_ps(m, _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br)));
}

// The same for one bin.
inline void multiplyAdd(float& re, float& im, float ar, float ai, float br, float bi)
{
    re = (re + ar * br) - ai * bi;
    im = im + (ar * bi + ai * br);
}

VectorPath detectBestPath()
{
    __builtin_cpu_init(); // may run before the runtime's own initialisation of the cpu data
    // Also false when the system does not save the wide registers.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f"))
        return VectorPath::avx512;
    return __builtin_cpu_supports("avx2") ? VectorPath::avx2 : VectorPath::sse2;
}

const VectorPath bestPath = detectBestPath();
// Zero (sse2, safe everywhere) until this file's initialisation has run.
std::atomic<VectorPath> activePath{bestPath};

bool useAvx2() { return activePath.load(std::memory_order_relaxed) >= VectorPath::avx2; }
bool useAvx512() { return activePath.load(std::memory_order_relaxed) == VectorPath::avx512; }
} // namespace

VectorPath BestVectorPath() { return bestPath; }

VectorPath CurrentVectorPath() { return activePath.load(std::memory_order_relaxed); }

bool SelectVectorPath(VectorPath path)
{
    if (path > bestPath)
        return false;
    activePath.store(path, std::memory_order_relaxed);
    return true;
}

void Sum(float* result, const float* a, const float* b, size_t count)
{
    if (useAvx2())
        return avx2::Sum(result, a, b, count);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(result + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < count; ++i)
        result[i] = a[i] + b[i];
}

void ComplexMultiplyAccumulate(float* re, float* im, const float* aRe, const float* aIm, const float* bRe,
                               const float* bIm, size_t count)
{
    if (useAvx512())
        return avx512::ComplexMultiplyAccumulate(re, im, aRe, aIm, bRe, bIm, count);
    if (useAvx2())
        return avx2::ComplexMultiplyAccumulate(re, im, aRe, aIm, bRe, bIm, count);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128 ar = _mm_loadu_ps(aRe + i), ai = _mm_loadu_ps(aIm + i);
        const __m128 br = _mm_loadu_ps(bRe + i), bi = _mm_loadu_ps(bIm + i);
        __m128 r = _mm_loadu_ps(re + i), m = _mm_loadu_ps(im + i);
        multiplyAdd(r, m, ar, ai, br, bi);
        _mm_storeu_ps(re + i, r);
        _mm_storeu_ps(im + i, m);
    }
    for (; i < count; ++i)
        multiplyAdd(re[i], im[i], aRe[i], aIm[i], bRe[i], bIm[i]);
}

void ComplexMultiplyAccumulateRun(float* re, float* im, const float* const* factors, size_t products, size_t count)
{
    if (useAvx512())
        return avx512::ComplexMultiplyAccumulateRun(re, im, factors, products, count);
    if (useAvx2())
        return avx2::ComplexMultiplyAccumulateRun(re, im, factors, products, count);
    constexpr size_t group = 8; // products per pass: few enough input streams for the prefetchers
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 4 * first;
        const size_t n = std::min(group, products - first);
        size_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            __m128 r = _mm_loadu_ps(re + i), m = _mm_loadu_ps(im + i);
            for (size_t j = 0; j < 4 * n; j += 4)
            {
                const __m128 ar = _mm_loadu_ps(f[j] + i), ai = _mm_loadu_ps(f[j + 1] + i);
                const __m128 br = _mm_loadu_ps(f[j + 2] + i), bi = _mm_loadu_ps(f[j + 3] + i);
                multiplyAdd(r, m, ar, ai, br, bi);
            }
            _mm_storeu_ps(re + i, r);
            _mm_storeu_ps(im + i, m);
        }
        for (; i < count; ++i)
            for (size_t j = 0; j < 4 * n; j += 4)
                multiplyAdd(re[i], im[i], f[j][i], f[j + 1][i], f[j + 2][i], f[j + 3][i]);
    }
}

void ComplexMultiplyAccumulateTwo(float* re0, float* im0, float* re1, float* im1, const float* const* factors,
                                  size_t count)
{
    ComplexMultiplyAccumulateTwoRun(re0, im0, re1, im1, factors, 1, count);
}

void ComplexMultiplyAccumulateTwoRun(float* re0, float* im0, float* re1, float* im1, const float* const* factors,
                                     size_t products, size_t count)
{
    if (useAvx512())
        return avx512::ComplexMultiplyAccumulateTwoRun(re0, im0, re1, im1, factors, products, count);
    if (useAvx2())
        return avx2::ComplexMultiplyAccumulateTwoRun(re0, im0, re1, im1, factors, products, count);
    constexpr size_t group = 6; // products per pass: about as many input streams as the single run's
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 6 * first;
        const size_t n = std::min(group, products - first);
        size_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            __m128 r0 = _mm_loadu_ps(re0 + i), m0 = _mm_loadu_ps(im0 + i);
            __m128 r1 = _mm_loadu_ps(re1 + i), m1 = _mm_loadu_ps(im1 + i);
            for (size_t j = 0; j < 6 * n; j += 6)
            {
                const __m128 xr = _mm_loadu_ps(f[j] + i), xi = _mm_loadu_ps(f[j + 1] + i);
                const __m128 ar = _mm_loadu_ps(f[j + 2] + i), ai = _mm_loadu_ps(f[j + 3] + i);
                const __m128 br = _mm_loadu_ps(f[j + 4] + i), bi = _mm_loadu_ps(f[j + 5] + i);
                multiplyAdd(r0, m0, ar, ai, xr, xi);
                multiplyAdd(r1, m1, br, bi, xr, xi);
            }
            _mm_storeu_ps(re0 + i, r0);
            _mm_storeu_ps(im0 + i, m0);
            _mm_storeu_ps(re1 + i, r1);
            _mm_storeu_ps(im1 + i, m1);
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
} // namespace conv
