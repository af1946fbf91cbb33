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
// re + i*im += a * b lane by lane, in the rounding order every path keeps. With `packed`, lane 0 holds the
// packed first bin and takes re += aRe*bRe, im += aIm*bIm.
template <bool packed>
inline void multiplyAdd(__m128& r, __m128& m, __m128 ar, __m128 ai, __m128 br, __m128 bi)
{
    const __m128 t = _mm_add_ps(r, _mm_mul_ps(ar, br)), q = _mm_mul_ps(ai, bi);
    const __m128 s = _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br));
    if (packed)
    {
        r = _mm_sub_ps(t, _mm_move_ss(q, _mm_setzero_ps())); // t - (+0) is t
        m = _mm_add_ps(m, _mm_move_ss(s, q));
    }
    else
    {
        r = _mm_sub_ps(t, q);
        m = _mm_add_ps(m, s);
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

// Products j < n of a run on the four bins from i, their sums kept in registers.
template <bool packed>
inline void runBins(float* re, float* im, const float* const* f, size_t n, size_t i)
{
    __m128 r = _mm_loadu_ps(re + i), m = _mm_loadu_ps(im + i);
    for (size_t j = 0; j < 4 * n; j += 4)
        multiplyAdd<packed>(r, m, _mm_loadu_ps(f[j] + i), _mm_loadu_ps(f[j + 1] + i), _mm_loadu_ps(f[j + 2] + i),
                            _mm_loadu_ps(f[j + 3] + i));
    _mm_storeu_ps(re + i, r);
    _mm_storeu_ps(im + i, m);
}

// The same for a run of two sums: x read once, both sums in registers.
template <bool packed>
inline void twoRunBins(float* re0, float* im0, float* re1, float* im1, const float* const* f, size_t n, size_t i)
{
    __m128 r0 = _mm_loadu_ps(re0 + i), m0 = _mm_loadu_ps(im0 + i);
    __m128 r1 = _mm_loadu_ps(re1 + i), m1 = _mm_loadu_ps(im1 + i);
    for (size_t j = 0; j < 6 * n; j += 6)
    {
        const __m128 xr = _mm_loadu_ps(f[j] + i), xi = _mm_loadu_ps(f[j + 1] + i);
        multiplyAdd<packed>(r0, m0, _mm_loadu_ps(f[j + 2] + i), _mm_loadu_ps(f[j + 3] + i), xr, xi);
        multiplyAdd<packed>(r1, m1, _mm_loadu_ps(f[j + 4] + i), _mm_loadu_ps(f[j + 5] + i), xr, xi);
    }
    _mm_storeu_ps(re0 + i, r0);
    _mm_storeu_ps(im0 + i, m0);
    _mm_storeu_ps(re1 + i, r1);
    _mm_storeu_ps(im1 + i, m1);
}
// The same for a run of four sums: each of the two common factors x0, x1 meets each of a and b.
template <bool packed>
inline void fourRunBins(float* const* sums, const float* const* f, size_t n, size_t i)
{
    __m128 r[4], m[4];
    for (int s = 0; s < 4; ++s)
    {
        r[s] = _mm_loadu_ps(sums[2 * s] + i);
        m[s] = _mm_loadu_ps(sums[2 * s + 1] + i);
    }
    for (size_t j = 0; j < 8 * n; j += 8)
    {
        const __m128 ar = _mm_loadu_ps(f[j + 4] + i), ai = _mm_loadu_ps(f[j + 5] + i);
        const __m128 br = _mm_loadu_ps(f[j + 6] + i), bi = _mm_loadu_ps(f[j + 7] + i);
        for (int x = 0; x < 2; ++x)
        {
            const __m128 xr = _mm_loadu_ps(f[j + 2 * x] + i), xi = _mm_loadu_ps(f[j + 2 * x + 1] + i);
            multiplyAdd<packed>(r[2 * x], m[2 * x], ar, ai, xr, xi);
            multiplyAdd<packed>(r[2 * x + 1], m[2 * x + 1], br, bi, xr, xi);
        }
    }
    for (int s = 0; s < 4; ++s)
    {
        _mm_storeu_ps(sums[2 * s] + i, r[s]);
        _mm_storeu_ps(sums[2 * s + 1] + i, m[s]);
    }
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
    const float* const factors[4] = { aRe, aIm, bRe, bIm };
    ComplexMultiplyAccumulateRun(re, im, factors, 1, count);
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
        if (count >= 4)
        {
            runBins<true>(re, im, f, n, 0);
            for (i = 4; i + 4 <= count; i += 4)
                runBins<false>(re, im, f, n, i);
        }
        for (; i < count; ++i)
            for (size_t j = 0; j < 4 * n; j += 4)
                multiplyAdd(i, re[i], im[i], f[j][i], f[j + 1][i], f[j + 2][i], f[j + 3][i]);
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
        if (count >= 4)
        {
            twoRunBins<true>(re0, im0, re1, im1, f, n, 0);
            for (i = 4; i + 4 <= count; i += 4)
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
    if (useAvx512())
        return avx512::ComplexMultiplyAccumulateFourRun(sums, factors, products, count);
    if (useAvx2())
        return avx2::ComplexMultiplyAccumulateFourRun(sums, factors, products, count);
    constexpr size_t group = 4; // products per pass: as many input streams as the two-sum run's
    for (size_t first = 0; first < products; first += group)
    {
        const float* const* f = factors + 8 * first;
        const size_t n = std::min(group, products - first);
        size_t i = 0;
        if (count >= 4)
        {
            fourRunBins<true>(sums, f, n, 0);
            for (i = 4; i + 4 <= count; i += 4)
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
} // namespace conv
