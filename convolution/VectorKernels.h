#pragma once

// The AVX2 versions of the transform and product kernels, compiled on their own with -mavx2, the
// AVX-512 versions of the products, and the plain view of a transform's tables they share with the
// SSE2 ones. Nothing here may be called unless conv::CurrentVectorPath() is at least their path.

#include <cstddef>

namespace realfft
{
namespace detail
{
// Read-only tables of one transform length n >= 4.
struct Plan
{
    size_t size;            // n
    size_t firstSpan;       // points combined by the first pass: 8 or 4 (2 for n = 4)
    const int* ip;          // bit-reversed start index of every first-pass block
    size_t blocks;          // entries in ip
    const double* twiddles; // radix-4 passes, in groups of 24 per 4 bins: cos, -sin of w^k, w^2k, w^3k
    const double* cosine;   // cos(2*pi*k/n), k = 0..n/4
    const double* sine;     // sin(2*pi*k/n), k = 0..n/4
};

// Shorter transforms have no radix-4 pass and too few bins for four lanes: they stay on SSE2.
constexpr size_t smallestAvx2Size = 32;

// The real steps on SSE2, for the bins from `from` (odd) up to n/4 and their mirrors, plus the edge bins.
void realForwardStepSse2(const Plan& plan, const double* buffer, float* re, float* im, size_t from);
void realBackwardStepSse2(const Plan& plan, double* scratch, const float* re, const float* im, size_t from);
} // namespace detail

namespace avx2
{
// Same arguments and results as the SSE2 transforms; n >= detail::smallestAvx2Size.
void forward(const detail::Plan& plan, double* buffer, const float* data, float* re, float* im);
void inverse(const detail::Plan& plan, double* buffer, double* scratch, float* data, const float* re,
             const float* im);
} // namespace avx2
} // namespace realfft

namespace conv
{
namespace avx2
{
void Sum(float* result, const float* a, const float* b, size_t count);
void ComplexMultiplyAccumulateRun(float* re, float* im, const float* const* factors, size_t products, size_t count);
void ComplexMultiplyAccumulateTwoRun(float* re0, float* im0, float* re1, float* im1, const float* const* factors,
                                     size_t products, size_t count);
void ComplexMultiplyAccumulateFourRun(float* const* sums, const float* const* factors, size_t products, size_t count);
} // namespace avx2

namespace avx512
{
void ComplexMultiplyAccumulateRun(float* re, float* im, const float* const* factors, size_t products, size_t count);
void ComplexMultiplyAccumulateTwoRun(float* re0, float* im0, float* re1, float* im1, const float* const* factors,
                                     size_t products, size_t count);
void ComplexMultiplyAccumulateFourRun(float* const* sums, const float* const* factors, size_t products, size_t count);
} // namespace avx512
} // namespace conv
