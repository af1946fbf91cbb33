#pragma once

// The resampler's kernels on vectors of `Lanes` doubles, for each instruction set's file to instantiate in its own
// namespace. Plain operators on GCC vectors: with -ffp-contract=off every multiply and add stays as written, so
// each lane does what the sample-by-sample loop does. No library templates here: their copies could be shared
// with code that must run without the file's instruction set.

#include "dsp/ResampleKernels.h"

namespace
{
template <int... X>
struct Lanes_
{
};

template <int N, int... X>
struct Count : Count<N - 1, N - 1, X...>
{
};

template <int... X>
struct Count<0, X...>
{
    using Indices = Lanes_<X...>;
};

template <int Lanes>
struct Vectors
{
    using Indices = typename Count<Lanes>::Indices; // 0 .. Lanes - 1
    typedef double Double __attribute__ ((vector_size (8 * Lanes)));
    typedef float Float __attribute__ ((vector_size (4 * Lanes)));
    // The same in memory, at any sample's address.
    typedef double DoubleAt __attribute__ ((vector_size (8 * Lanes), aligned (8), may_alias));
    typedef float FloatAt __attribute__ ((vector_size (4 * Lanes), aligned (4), may_alias));
};

template <int Lanes, int Sums>
void interpolateLanes (const double* phases, int32_t up, const double* x, size_t count, double* byPhase)
{
    using Double = typename Vectors<Lanes>::Double;
    using DoubleAt = typename Vectors<Lanes>::DoubleAt;
    using Float = typename Vectors<Lanes>::Float;
    for (int32_t p = 0; p < up; ++p)
    {
        const double* h = phases + p * Orv::ResampleKernels::phaseTaps;
        double* row = byPhase + (size_t) p * count;
        for (size_t i = 0; i < count; i += Lanes * Sums)
        {
            Double sum[(size_t) Sums] = {};
            for (int j = 0; j < Orv::ResampleKernels::phaseTaps; ++j)
            {
                const double c = h[j];
                const double* v = x + (ptrdiff_t) i - j;
#pragma GCC unroll 16
                for (int s = 0; s < Sums; ++s)
                    sum[s] += c * *(const DoubleAt*) (v + s * Lanes);
            }
#pragma GCC unroll 16
            for (int s = 0; s < Sums; ++s)
                *(DoubleAt*) (row + i + s * Lanes) = __builtin_convertvector (__builtin_convertvector (sum[s], Float), Double);
        }
    }
}

// Element x of the first result holds a[x] where bit `Half` of x is clear, else b[x - Half]; the second a[x + Half],
// else b[x]. Applied to rows r and r + Half for every Half, the rows become the columns.
template <int Lanes, int Half, typename Double, int... X>
inline void exchange (Double& a, Double& b, Lanes_<X...>)
{
    const Double low = __builtin_shufflevector (a, b, ((X & Half) == 0 ? X : Lanes + X - Half)...);
    b = __builtin_shufflevector (a, b, ((X & Half) == 0 ? X + Half : Lanes + X)...);
    a = low;
}

template <int Lanes, int Half, typename Double>
inline void transposeStage (Double* rows)
{
    if constexpr (Half > 0)
    {
#pragma GCC unroll 16
        for (int r = 0; r < Lanes; ++r)
            if ((r & Half) == 0)
                exchange<Lanes, Half> (rows[r], rows[r + Half], typename Vectors<Lanes>::Indices {});
        transposeStage<Lanes, Half / 2> (rows);
    }
}

template <int Lanes>
void toTimeOrderLanes (const double* byPhase, int32_t up, size_t count, double* out)
{
    using Double = typename Vectors<Lanes>::Double;
    using DoubleAt = typename Vectors<Lanes>::DoubleAt;
    const int32_t whole = up / Lanes * Lanes;
    for (size_t i = 0; i < count; i += Lanes)
    {
        for (int32_t p = 0; p < whole; p += Lanes)
        {
            Double rows[(size_t) Lanes];
#pragma GCC unroll 16
            for (int q = 0; q < Lanes; ++q)
                rows[q] = *(const DoubleAt*) (byPhase + (size_t) (p + q) * count + i);
            transposeStage<Lanes, Lanes / 2> (rows);
#pragma GCC unroll 16
            for (int q = 0; q < Lanes; ++q)
                *(DoubleAt*) (out + (i + (size_t) q) * (size_t) up + (size_t) p) = rows[q];
        }
        for (int32_t p = whole; p < up; ++p)
            for (size_t q = 0; q < (size_t) Lanes; ++q)
                out[(i + q) * (size_t) up + (size_t) p] = byPhase[(size_t) p * count + i + q];
    }
}

template <int Lanes, int Groups>
void decimateLanes (const double* skew, size_t steps, const double* top, ptrdiff_t groupStride, float* out)
{
    using Double = typename Vectors<Lanes>::Double;
    using DoubleAt = typename Vectors<Lanes>::DoubleAt;
    using Float = typename Vectors<Lanes>::Float;
    using FloatAt = typename Vectors<Lanes>::FloatAt;
    Double sum[(size_t) Groups] = {};
    for (size_t t = 0; t < steps; ++t)
    {
        const Double c = *(const DoubleAt*) (skew + t * Lanes);
        const double* sample = top - t;
#pragma GCC unroll 16
        for (int g = 0; g < Groups; ++g)
            sum[g] += c * sample[g * groupStride];
    }
#pragma GCC unroll 16
    for (int g = 0; g < Groups; ++g)
        *(FloatAt*) (out + g * Lanes) = __builtin_convertvector (sum[g], Float);
}

template <int Lanes, int InterpolationSums, int DecimationGroups>
const Orv::ResampleKernels::Set& kernelSet()
{
    static const Orv::ResampleKernels::Set set { Lanes, (size_t) (Lanes * InterpolationSums),
                                                 (size_t) (Lanes * DecimationGroups),
                                                 &interpolateLanes<Lanes, InterpolationSums>,
                                                 &toTimeOrderLanes<Lanes>, &decimateLanes<Lanes, DecimationGroups> };
    return set;
}
} // namespace
